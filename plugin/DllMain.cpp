// The library entry point of the Windows module, which the linker makes the
// DLL's entry point itself: the module keeps nothing that needs setting up or
// tearing down when it is loaded, unloaded or a thread comes or goes, so
// every notification succeeds.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
