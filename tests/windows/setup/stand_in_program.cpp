// The program of an "older build" for the upgrade tests: a windowed
// executable that ends at once.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return 0; }
