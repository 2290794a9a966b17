#include "faultfiles.h"

#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <unistd.h>

namespace {

// The files of the test program, made before main() while it has no other thread, so that setting
// their variables races with no read of them; a child that the program starts finds them in its
// environment and shares them, as under Wine. Removed as the program that made them ends.
struct FaultFiles
{
    char paths[3][64] = {};

    FaultFiles()
    {
        const char *const variables[] = {faultcontrol::variable, faultcontrol::watchVariable,
                                         faultcontrol::recordVariable};
        for (int index = 0; index < 3; ++index) {
            if (std::getenv(variables[index]))
                continue;
            std::snprintf(paths[index], sizeof paths[index], "/tmp/meter-faults-XXXXXX");
            const int fd = mkstemp(paths[index]);
            if (fd < 0) {
                paths[index][0] = '\0';
                continue;
            }
            close(fd);
            setenv(variables[index], paths[index], 1);
        }
    }
    ~FaultFiles()
    {
        for (const char *path : paths) {
            if (path[0] != '\0')
                unlink(path);
        }
    }
};

const FaultFiles faultFiles;

} // namespace

QByteArray unixPathOf(const QString &path)
{
    return QFile::encodeName(QFileInfo(path).absoluteFilePath());
}

QString faultFileNamed(const char *variable)
{
    return qEnvironmentVariable(variable);
}

bool folderCanFail(FolderFault)
{
    return true;
}
