#include "threadclocale.h"

#include <clocale>
#include <locale.h>
#include <string>

// The C runtime's locale is the process's unless the thread asks for one of its own first.
struct ThreadCLocale::Saved
{
    int previousMode;
    std::string previousNumeric;
    bool inForce;
};

ThreadCLocale::ThreadCLocale() : saved(new Saved{_configthreadlocale(_ENABLE_PER_THREAD_LOCALE), std::string(), false})
{
    if (const char *numeric = std::setlocale(LC_NUMERIC, nullptr))
        saved->previousNumeric = numeric;
    saved->inForce = saved->previousMode != -1 && std::setlocale(LC_NUMERIC, "C") != nullptr;
}

ThreadCLocale::~ThreadCLocale()
{
    if (saved->inForce)
        std::setlocale(LC_NUMERIC, saved->previousNumeric.c_str());
    if (saved->previousMode != -1)
        _configthreadlocale(saved->previousMode);
}

bool ThreadCLocale::inForce() const
{
    return saved->inForce;
}
