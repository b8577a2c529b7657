// The WebView2 SDK's interfaces, with what their header expects included first.
#pragma once

#include <objbase.h>
#include <windows.h>

#include <WebView2.h>
