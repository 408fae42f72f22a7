// Timing for the Windows benchmarks: the best of a few batches of calls, in seconds per call,
// so that a busy moment of the machine does not count as the cost of the call.
#pragma once

#include <windows.h>

#include <algorithm>

template <typename Call> double SecondsPerCall(Call call, int callsPerBatch, int batches = 5) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    double best = 1e30;
    for (int batch = 0; batch < batches; ++batch) {
        LARGE_INTEGER start;
        LARGE_INTEGER stop;
        QueryPerformanceCounter(&start);
        for (int i = 0; i < callsPerBatch; ++i) {
            call();
        }
        QueryPerformanceCounter(&stop);
        const double seconds = static_cast<double>(stop.QuadPart - start.QuadPart) /
                               static_cast<double>(frequency.QuadPart);
        best = std::min(best, seconds / callsPerBatch);
    }
    return best;
}
