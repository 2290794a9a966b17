#include "threadclocale.h"

#include <locale.h>

struct ThreadCLocale::Saved
{
    locale_t cLocale;
    locale_t previous;
};

ThreadCLocale::ThreadCLocale() : saved(new Saved{newlocale(LC_ALL_MASK, "C", locale_t(nullptr)), locale_t(nullptr)})
{
    // uselocale answers the previous locale, LC_GLOBAL_LOCALE for none of the thread's own; null on failure.
    if (saved->cLocale)
        saved->previous = uselocale(saved->cLocale);
}

ThreadCLocale::~ThreadCLocale()
{
    if (saved->previous)
        uselocale(saved->previous);
    if (saved->cLocale)
        freelocale(saved->cLocale);
}

bool ThreadCLocale::inForce() const
{
    return saved->previous != locale_t(nullptr);
}
