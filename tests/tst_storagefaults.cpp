// The storage faults' own check: a call that they let through leaves errno as its caller had it,
// though their checks' own calls fail (here a control file and a watch that are not there, and a
// fault on a file that is not there). Wine, which makes a Windows program's file calls through
// the same code, keeps errno across calls that succeed.

#include "writefaults.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An errno that none of the calls below gives.
constexpr int callersErrno = EDOM;

class StorageFaults : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        char folder[] = "/tmp/tst_storagefaults-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        s_folder = folder;
        // Files that are not there, and so fail the checks' reads of them.
        setenv(faultcontrol::watchVariable, (s_folder + "/no watch").c_str(), 1);
        setenv(faultcontrol::recordVariable, (s_folder + "/no record").c_str(), 1);
    }
    static void TearDownTestSuite()
    {
        unsetenv(faultcontrol::watchVariable);
        unsetenv(faultcontrol::recordVariable);
        unsetenv(faultcontrol::variable);
        std::system(("rm -rf '" + s_folder + "'").c_str());
    }

    static std::string s_folder;
};

std::string StorageFaults::s_folder;

struct Call
{
    const char *name;
    // Makes the call on a file of the folder; true where it succeeded.
    std::function<bool(const std::string &folder)> made;
};

bool withOpenFile(const std::string &folder, const std::function<bool(int)> &call)
{
    const int fd = ::open((folder + "/file").c_str(), O_RDWR | O_CREAT, 0600);
    if (fd < 0)
        return false;
    const int saved = errno;
    errno = callersErrno;
    const bool made = call(fd);
    const int after = errno;
    ::close(fd);
    errno = made ? after : saved;
    return made;
}

const Call calls[] = {
    {"write", [](const std::string &folder) { return withOpenFile(folder, [](int fd) { return ::write(fd, "x", 1) == 1; }); }},
    {"pwrite", [](const std::string &folder) { return withOpenFile(folder, [](int fd) { return ::pwrite(fd, "x", 1, 0) == 1; }); }},
    {"read", [](const std::string &folder) {
         char byte;
         return withOpenFile(folder, [&byte](int fd) { return ::read(fd, &byte, 1) >= 0; });
     }},
    {"pread", [](const std::string &folder) {
         char byte;
         return withOpenFile(folder, [&byte](int fd) { return ::pread(fd, &byte, 1, 0) >= 0; });
     }},
    {"fsync", [](const std::string &folder) { return withOpenFile(folder, [](int fd) { return ::fsync(fd) == 0; }); }},
    {"fdatasync", [](const std::string &folder) { return withOpenFile(folder, [](int fd) { return ::fdatasync(fd) == 0; }); }},
    {"ftruncate", [](const std::string &folder) { return withOpenFile(folder, [](int fd) { return ::ftruncate(fd, 0) == 0; }); }},
    {"open", [](const std::string &folder) {
         errno = callersErrno;
         const int fd = ::open((folder + "/opened").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
         const int after = errno;
         if (fd >= 0)
             ::close(fd);
         errno = after;
         return fd >= 0;
     }},
    {"mkdir", [](const std::string &folder) {
         errno = callersErrno;
         return ::mkdir((folder + "/made").c_str(), 0700) == 0;
     }},
    {"link", [](const std::string &folder) {
         withOpenFile(folder, [](int) { return true; });
         errno = callersErrno;
         return ::link((folder + "/file").c_str(), (folder + "/linked").c_str()) == 0;
     }},
    {"rename", [](const std::string &folder) {
         errno = callersErrno;
         return ::rename((folder + "/linked").c_str(), (folder + "/renamed").c_str()) == 0;
     }},
    {"unlink", [](const std::string &folder) {
         errno = callersErrno;
         return ::unlink((folder + "/renamed").c_str()) == 0;
     }},
};

// What the control file holds: no file, or a fault on a file or folder that is not there.
const char *const controls[] = {
    nullptr,
    "file\nfull-disk\n10\n/no such folder/no such file\n",
    "read\n10\n/no such folder/no such file\n",
    "folder\nfiles-unsynced\n/no such folder\n",
};

} // namespace

TEST_F(StorageFaults, callsLetThroughKeepTheCallersErrno)
{
    for (const char *control : controls) {
        const std::string controlFile = s_folder + "/control";
        if (control) {
            FILE *file = std::fopen(controlFile.c_str(), "w");
            ASSERT_NE(file, nullptr);
            std::fputs(control, file);
            std::fclose(file);
        }
        setenv(faultcontrol::variable, (control ? controlFile : s_folder + "/no control").c_str(), 1);
        for (const Call &call : calls) {
            SCOPED_TRACE(std::string(call.name) + " with the control " + (control ? control : "not there"));
            ASSERT_TRUE(call.made(s_folder)) << std::strerror(errno);
            EXPECT_EQ(errno, callersErrno) << std::strerror(errno);
        }
        ::unlink((s_folder + "/opened").c_str());
        ::rmdir((s_folder + "/made").c_str());
    }
}
