// vantor.exe: the projector.
#include <windows.h>

#include "player/win/projector_app.h"

// The projector's exit code is whatever CProjectorApp::Main returns.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    vantor::CProjectorApp app;
    return app.Main();
}
