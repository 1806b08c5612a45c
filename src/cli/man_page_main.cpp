// Writes the carrowind-cli(1) manual page from the --help text's source, for the build.
//
//     carrowind-cli-man VERSION DATE OUTPUT

#include "help_text.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 4) {
        std::fputs("usage: carrowind-cli-man VERSION DATE OUTPUT\n", stderr);
        return 2;
    }
    QFile page(arguments[3]);
    const QByteArray text = carrowind::cli::ManPage(arguments[1], arguments[2]).toUtf8();
    if (!page.open(QIODevice::WriteOnly | QIODevice::Truncate) || page.write(text) != text.size()) {
        std::fprintf(stderr, "carrowind-cli-man: could not write %s\n", qPrintable(arguments[3]));
        return 1;
    }
    return 0;
}
