/*
 * Hands each fault or watch to storagefaults.cpp as lines in a file named by an environment
 * variable, and withdraws it by emptying that file again. A constructor sets m_inForce only when
 * its subject is there and every line was written in full. WriteFaultFor, ReadFaultFor and
 * FolderFaultFor share the one fault variable, so a later one replaces an earlier, and the end of
 * any clears them all. FileCallRecord empties its record before handing its watch, and calls()
 * parses what was recorded since.
 */
#include "filefaults.h"

#include "faultfiles.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Hands storagefaults.cpp lines (none: no fault, or no watch) in the file that the variable names.
// Answers whether they were handed.
bool handOver(const char *variable, const QByteArrayList &lines)
{
    QFile file(faultFileNamed(variable));
    // An empty list writes an empty file, which means no fault; otherwise {"a", "b"} becomes
    // "a\nb\n".
    const QByteArray text = lines.isEmpty() ? QByteArray() : lines.join('\n') + '\n';
    // Opening WriteOnly replaces what the file held, and the flush sends the text out of QFile's
    // buffer before the call under test runs.
    return !file.fileName().isEmpty() && file.open(QIODevice::WriteOnly) && file.write(text) == text.size()
           && file.flush();
}

bool handOverFault(const QByteArrayList &lines)
{
    // An empty line, such as an empty Unix path, refuses the fault rather than handing one without
    // a subject.
    return !lines.contains(QByteArray()) && handOver(faultcontrol::variable, lines);
}

} // namespace

WriteFaultFor::WriteFaultFor(const QString &path, WriteFault fault, qint64 roomBeyond)
{
    const QFileInfo file(path);
    // For a 100-byte file and roomBeyond 0 the room is 100: rewriting the present size fits, and
    // growing it does not.
    m_inForce = file.isFile()
                && handOverFault({faultcontrol::fileFault, faultcontrol::nameOf(fault),
                                  QByteArray::number(file.size() + roomBeyond), unixPathOf(path)});
}

WriteFaultFor::~WriteFaultFor()
{
    if (m_inForce)
        handOver(faultcontrol::variable, {});
}

ReadFaultFor::ReadFaultFor(const QString &path, qint64 readable)
{
    m_inForce = QFileInfo(path).isFile()
                && handOverFault({faultcontrol::readFault, QByteArray::number(readable), unixPathOf(path)});
}

ReadFaultFor::~ReadFaultFor()
{
    if (m_inForce)
        handOver(faultcontrol::variable, {});
}

FolderFaultFor::FolderFaultFor(const QString &folder, FolderFault fault)
{
    m_inForce = QFileInfo(folder).isDir() && folderCanFail(fault)
                && handOverFault({faultcontrol::folderFault, faultcontrol::nameOf(fault), unixPathOf(folder)});
}

FolderFaultFor::~FolderFaultFor()
{
    if (m_inForce)
        handOver(faultcontrol::variable, {});
}

FileCallRecord::FileCallRecord(const QString &target, const QString &copies)
{
    const QByteArray unixTarget = unixPathOf(target);
    const QByteArray unixCopies = unixPathOf(copies);
    // The record is emptied before the watch starts, so calls() sees only the calls made from here
    // on.
    m_inForce = !unixTarget.isEmpty() && !unixCopies.isEmpty() && handOver(faultcontrol::recordVariable, {})
                && handOver(faultcontrol::watchVariable, {unixTarget, unixCopies});
}

FileCallRecord::~FileCallRecord()
{
    if (m_inForce)
        handOver(faultcontrol::watchVariable, {});
}

std::optional<QVector<RecordedCall>> FileCallRecord::calls() const
{
    QFile record(faultFileNamed(faultcontrol::recordVariable));
    if (!m_inForce || !record.open(QIODevice::ReadOnly))
        return std::nullopt;
    QVector<RecordedCall> calls;
    for (const QByteArray &line : record.readAll().split('\n')) {
        // The trailing newline leaves an empty last part.
        if (line.isEmpty())
            continue;
        const QByteArrayList names = line.split(' ');
        RecordedCall call;
        // Each line must be exactly a call name and a subject name; any other line makes the whole
        // record unreadable.
        if (names.size() != 2 || !faultcontrol::valueNamed(names[0].constData(), faultcontrol::callNames, call.call)
            || !faultcontrol::valueNamed(names[1].constData(), faultcontrol::subjectNames, call.subject))
            return std::nullopt;
        calls.append(call);
    }
    return calls;
}
