// Keeps rtm's standard output for rtm alone: while the DLL and the engines run, whatever they
// write to standard output (through the C runtime or the process's standard handle) goes to
// standard error instead, so that --json output stays one clean line.
#pragma once

#include <windows.h>

class EngineOutputDiversion {
  public:
    // Starts diverting.
    EngineOutputDiversion();
    // Gives standard output back.
    ~EngineOutputDiversion();
    EngineOutputDiversion(const EngineOutputDiversion&) = delete;
    EngineOutputDiversion& operator=(const EngineOutputDiversion&) = delete;

    // rtm's own output: standard output as it was, until divert() again.
    void restore();
    void divert();
    // One line of rtm's own on its standard output, whether diverted or not.
    void writeLine(const char* line);

  private:
    int savedDescriptor_ = -1; // a duplicate of rtm's standard output
    bool diverted_ = false;
};
