#pragma once

#include <QObject>
#include <QStringList>

#include <vector>

// Checks and decodes a downloaded block of stored readings. Lives in the read-back thread;
// answers every block with exactly one finish.
class ParseReadBackData : public QObject
{
    Q_OBJECT

public:
    explicit ParseReadBackData(QObject *parent = nullptr);

    void doReadBackWork(const std::vector<unsigned char> &read_buf, int total_num);

signals:
    void finish(QStringList resistanceValues, bool readSuccess);

private:
    // The outcome last sent: every call sets it before its finish, and nothing else reads it.
    bool readSuccess;
};
