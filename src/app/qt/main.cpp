// quorrel: the picture viewer.
#include <QApplication>
#include <QFile>

#include <csignal>

#include "app/CommandLine.h"
#include "app/Documentation.h"
#include "app/OpenFlow.h"
#include "app/qt/MainWindow.h"
#include "app/qt/Pictures.h"

int main(int argc, char** argv)
{
    // Beyond a file-size limit (ulimit -f) a save fails with its error box
    // instead of the signal ending the viewer.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    app.setApplicationName("Quorrel");
    app.setWindowIcon(ProgramIcon());
    if (!InitQuorrelImageCore())
        return 0;
    // Qt has taken its own options out of argv; the second word is the picture.
    const std::filesystem::path program = QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString();
    MainWindow window(CommandLineWords(argc, argv), DocFileCandidates(program));
    window.KeepRecentFilesInSettings();
    window.show();
    return app.exec();
}
