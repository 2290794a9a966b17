#pragma once

#include <QString>

class QIODevice;

// What became of a save.
struct SaveOutcome
{
    bool saved = false;
    // Set only when a failed overwrite in place could not put the earlier file back either: the
    // copy of the earlier file that was kept, for the operator to recover.
    QString earlierFileKeptAs;
};

// Puts contents, from where it stands to its end, into the file fileName, and sees that they are
// on the disk before it answers that they were saved: what a power cut then finds is the new
// contents or the earlier ones, whole.
//
// Where the folder takes a new file, the contents go into one that is renamed over the target.
// Where it does not (a share that lets the operator overwrite a file but not create one beside
// it), an existing file is overwritten in place: its earlier bytes are first copied, on the disk,
// into the folder "meterclient" of the user's data folder, under the file's own name. When the
// overwrite fails, they are written back; where that fails too, the outcome names the copy, and
// a copy that an ended client or a power cut leaves stays there.
SaveOutcome replaceContents(const QString &fileName, QIODevice &contents);
