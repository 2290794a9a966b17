#pragma once

// The faults that the save tests give storage, the calls of a save that they record, and how a
// test hands both to the code that fails and records the calls (storagefaults.cpp). Free of Qt
// and of any platform, so that the Windows tests and that code, built for Linux, both use it.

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
    // A failing disk under the file: its writes go, and every sync of it to disk fails (EIO).
    FailsItsSyncs,
};

// How a folder fails the files that a save makes in it, and everything beneath it, as the file
// system mounted there would.
enum class FolderFault {
    // Full: every write to a file fails.
    Full,
    // Gives no name: no file can be linked into it (a full directory), so a file that was made
    // there without a name (O_TMPFILE, as the toolkit makes its temporary files on Linux) keeps
    // none.
    GivesNoName,
    // A failing disk under the files: every sync of a file fails (EIO); those of folders go
    // through.
    FilesUnsynced,
    // A failing disk under the folders' own entries, the names of their files: every sync of a
    // folder fails (EIO); those of files go through.
    NamesUnsynced,
    // A file system that syncs nothing, as some do, and says so to every sync of a file or a
    // folder: with EINVAL, as Linux file systems do; with EOPNOTSUPP, or with ESPIPE, which Wine
    // gives a Windows program as the answers of file systems that do not flush on Windows.
    SyncsNothing,
    SyncsNothingUnsupported,
    SyncsNothingIllegal,
};

// The calls of a save that the tests record, and what they are made on.
enum class FileCall { OpensForWriting, Truncates, Writes, Syncs, MakesFolder, Links, Renames, Removes };
enum class CallSubject {
    Target,       // the file at the save's target path, or that path's entry
    TargetFolder, // the target's folder itself
    Copy,         // a file in the folder of the copies of earlier files
    CopiesFolder, // that folder itself, or its entry
    DataFolder,   // the folder that holds it: the user's data folder
};

// A test hands faults and the files to watch over in files that environment variables name. The
// fault's control file holds lines: "file", a write fault's name, the full disk's room in bytes
// and the file's Unix path; "read", the bytes that can be read and the file's Unix path; or
// "folder", a folder fault's name and the folder's Unix path. The watch file holds the target's
// Unix path and that of the copies' folder, a line each; every call on them is appended to the
// record file as a line of the call's name and the subject's. An empty file is no fault, or no
// watch.
namespace faultcontrol {

constexpr char variable[] = "METER_WRITE_FAULTS";
constexpr char watchVariable[] = "METER_CALL_WATCH";
constexpr char recordVariable[] = "METER_CALL_RECORD";
constexpr char fileFault[] = "file";
constexpr char readFault[] = "read";
constexpr char folderFault[] = "folder";
constexpr const char *writeFaultNames[] = {"full-disk", "lost-share", "ends-the-process", "fails-its-syncs"};
constexpr const char *folderFaultNames[] = {"full", "gives-no-name", "files-unsynced", "names-unsynced",
                                            "syncs-nothing", "syncs-nothing-unsupported", "syncs-nothing-illegal"};
constexpr const char *callNames[] = {"opens-for-writing", "truncates", "writes", "syncs",
                                     "makes-folder", "links", "renames", "removes"};
constexpr const char *subjectNames[] = {"target", "target-folder", "copy", "copies-folder", "data-folder"};

template <typename Value, size_t count>
const char *nameOf(Value value, const char *const (&names)[count])
{
    return names[static_cast<size_t>(value)];
}

inline const char *nameOf(WriteFault fault)
{
    return nameOf(fault, writeFaultNames);
}

inline const char *nameOf(FolderFault fault)
{
    return nameOf(fault, folderFaultNames);
}

// The value of that name among names, in value; false for none.
template <typename Value, size_t count>
bool valueNamed(const char *name, const char *const (&names)[count], Value &value)
{
    for (size_t index = 0; index < count; ++index) {
        if (std::strcmp(name, names[index]) == 0) {
            value = static_cast<Value>(index);
            return true;
        }
    }
    return false;
}

} // namespace faultcontrol
