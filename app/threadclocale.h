#pragma once

#include <memory>

// The C locale for the calling thread, for as long as the object lives, so that numbers print
// with a decimal point whatever the process's locale. Other threads keep their locale.
class ThreadCLocale
{
public:
    ThreadCLocale();
    ~ThreadCLocale();
    ThreadCLocale(const ThreadCLocale &) = delete;
    ThreadCLocale &operator=(const ThreadCLocale &) = delete;

    bool inForce() const;

private:
    struct Saved;
    std::unique_ptr<Saved> saved;
};
