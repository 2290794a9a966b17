#include "threadclocale.h"

#include <clocale>
#include <cstring>
#include <locale.h>
#include <string>

// The C runtime's locale is the process's unless the thread asks for one of its own first.
struct ThreadCLocale::Saved
{
    int previousMode;
    std::string previousNumeric;
    bool changed;
    bool inForce;
};

ThreadCLocale::ThreadCLocale()
    : saved(new Saved{_configthreadlocale(_ENABLE_PER_THREAD_LOCALE), std::string(), false, false})
{
    if (saved->previousMode == -1) {
        // msvcrt.dll, the C runtime that mingw-w64 links, has no locale per thread. Nothing in
        // the client sets the runtime's locale on Windows (the toolkit does so on Unix only),
        // so it prints a decimal point already; should anything have changed that, the save
        // fails rather than write numbers that Excel rejects.
        saved->inForce = std::strcmp(std::localeconv()->decimal_point, ".") == 0;
        return;
    }
    if (const char *numeric = std::setlocale(LC_NUMERIC, nullptr))
        saved->previousNumeric = numeric;
    saved->changed = std::setlocale(LC_NUMERIC, "C") != nullptr;
    saved->inForce = saved->changed;
}

ThreadCLocale::~ThreadCLocale()
{
    // Before the mode goes back: restored after it, setlocale would change the process's locale.
    if (saved->changed)
        std::setlocale(LC_NUMERIC, saved->previousNumeric.c_str());
    if (saved->previousMode != -1)
        _configthreadlocale(saved->previousMode);
}

bool ThreadCLocale::inForce() const
{
    return saved->inForce;
}
