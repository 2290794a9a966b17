#pragma once

// The faults that the save tests give storage, and how a Windows test hands them to the library
// that Wine is run with. Free of Qt and of any platform, so that the Windows tests and that
// library, built for Linux, both use it.

#include <cstddef>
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
    // A failing disk under the files: every sync to disk of a file in the folder fails (EIO);
    // that of the folder itself goes through.
    FilesUnsynced,
    // A failing disk under the folder's own entries, the names of its files: the sync of the
    // folder itself fails (EIO); those of its files go through.
    NamesUnsynced,
    // A file system that syncs nothing, as some do: every sync of the folder or of a file in it
    // answers EINVAL.
    SyncsNothing,
};

// A Windows test hands its fault to that library in the control file that METER_WRITE_FAULTS
// names, as lines: "file", a write fault's name, the full disk's room in bytes and the file's
// Unix path; "read", the bytes that can be read and the file's Unix path; or "folder", a folder
// fault's name, the folder's Unix path and that of the file whose first read starts the fault.
// An empty file is no fault.
namespace faultcontrol {

constexpr char variable[] = "METER_WRITE_FAULTS";
constexpr char fileFault[] = "file";
constexpr char readFault[] = "read";
constexpr char folderFault[] = "folder";
constexpr const char *writeFaultNames[] = {"full-disk", "lost-share", "ends-the-process"};
constexpr const char *folderFaultNames[] = {"full", "gives-no-name", "files-unsynced", "names-unsynced",
                                            "syncs-nothing"};

inline const char *nameOf(WriteFault fault)
{
    return writeFaultNames[static_cast<int>(fault)];
}

inline const char *nameOf(FolderFault fault)
{
    return folderFaultNames[static_cast<int>(fault)];
}

// The fault of that name among names, in fault; false for none.
template <typename Fault, size_t count>
bool faultNamed(const char *name, const char *const (&names)[count], Fault &fault)
{
    for (size_t index = 0; index < count; ++index) {
        if (std::strcmp(name, names[index]) == 0) {
            fault = static_cast<Fault>(index);
            return true;
        }
    }
    return false;
}

} // namespace faultcontrol
