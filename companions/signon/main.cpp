// signon: the dialog that sets up how this installation reaches the request server.
#include "frmLogin.h"
#include "modMain.h"

#include "dialogs/qt_host.h"

#include <QApplication>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    // signon is its dialog and nothing else: without a display there is nothing it can do, and Qt would
    // end the process on its own terms.
    if (const std::string why = dialogs::WhyNoDisplay(); !why.empty()) {
        std::fprintf(stderr, "signon: the dialog \"%s\" needs a desktop display, and %s. Start signon in a desktop session.\n",
                     signon::GetResString(10).c_str(), why.c_str());
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(signon::kTitle);
    dialogs::QtDialogsHost host;
    dialogs::Install(&host);
    int code = 1;
    {
        signon::frmLogin form;
        if (form.Load()) {
            // OK and Cancel end the program as soon as the dialog is done.
            QObject::connect(&form, &QDialog::finished, &app, [](int) { QApplication::exit(0); });
            form.show();
            code = QApplication::exec() == 0 ? 0 : 1;
        }
    }
    dialogs::Install(nullptr);
    return code;
}
