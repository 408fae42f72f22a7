// The stamp of rtm's JSON documents, from the system.
#include "output/DocumentStamp.h"

#include <windows.h>

#include <cstdio>

DocumentStamp CurrentDocumentStamp() {
    DocumentStamp stamp;
    char name[MAX_COMPUTERNAME_LENGTH + 1] = "";
    DWORD size = sizeof name;
    if (GetComputerNameA(name, &size)) {
        stamp.computer.assign(name, size);
    }
    SYSTEMTIME now{};
    GetSystemTime(&now);
    char time[32] = "";
    std::snprintf(time, sizeof time, "%04u-%02u-%02uT%02u:%02u:%02uZ", now.wYear, now.wMonth,
                  now.wDay, now.wHour, now.wMinute, now.wSecond);
    stamp.time = time;
    return stamp;
}
