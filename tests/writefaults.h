#pragma once

// The faults that the save tests give storage, and how a Windows test hands them to the library
// that Wine is run with. Free of Qt and of any platform, so that the Windows tests and that
// library, built for Linux, both use it.

#include <cstring>

// How the storage under a file fails its writes.
enum class WriteFault {
    // A full disk or a quota: the file takes writes up to the room it was given (the size it had
    // when the fault began and what was given beyond it) and no further.
    FullDisk,
    // A share that is gone: every write fails.
    LostShare,
    // The client is ended (SIGKILL) at its first write, as an operator ends a client that hangs
    // on a stalled share.
    EndsTheProcess,
};

// How a folder fails the files that a save makes in it, once a given file is first read: the
// moment the save starts to copy that file into the folder.
enum class FolderFault {
    // Full: every write to a file in the folder fails.
    Full,
    // Gives no name: no file can be linked into the folder (a full directory), so a file that was
    // made there without a name (O_TMPFILE, as the toolkit makes its temporary files on Linux)
    // keeps none.
    GivesNoName,
};

// A Windows test hands its fault to that library in the control file that METER_WRITE_FAULTS
// names, as lines: "file", a write fault's name, the full disk's room in bytes and the file's
// Unix path; or "full-folder", the folder's Unix path and that of the file whose first read
// fills it. An empty file is no fault. (A Windows folder names a file as it makes it: the other
// folder fault has nothing to fail there.)
namespace faultcontrol {

constexpr char variable[] = "METER_WRITE_FAULTS";
constexpr char fileFault[] = "file";
constexpr char fullFolder[] = "full-folder";
constexpr const char *writeFaultNames[] = {"full-disk", "lost-share", "ends-the-process"};

inline const char *nameOf(WriteFault fault)
{
    return writeFaultNames[static_cast<int>(fault)];
}

// The write fault of that name, in fault; false for none.
inline bool writeFaultNamed(const char *name, WriteFault &fault)
{
    for (int index = 0; index < int(sizeof writeFaultNames / sizeof *writeFaultNames); ++index) {
        if (std::strcmp(name, writeFaultNames[index]) == 0) {
            fault = static_cast<WriteFault>(index);
            return true;
        }
    }
    return false;
}

} // namespace faultcontrol
