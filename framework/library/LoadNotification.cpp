// The operating system's load and unload notification: success for every
// reason, nothing else. Instances are made only by main.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
