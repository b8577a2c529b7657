// What MinGW-w64 lacks for the WebView2 SDK header: WebView2.h includes this
// Windows SDK header by name for the event registration token, and MinGW-w64
// ships no such header. The layout is the Windows SDK's.
#pragma once

#ifndef __eventtoken_h__
#define __eventtoken_h__
typedef struct EventRegistrationToken {
  __int64 value;
} EventRegistrationToken;
#endif
