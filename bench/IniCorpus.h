// Generated INI texts for the benchmarks: deterministic, shaped like real configuration files.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct IniCorpusKey {
    std::string section;
    std::string key;
};

struct IniCorpus {
    std::string text;
    std::size_t keyCount = 0;
    // Keys spread over the whole file, the last one included, for the query half of a run.
    std::vector<IniCorpusKey> probes;
};

// About targetBytes of sections with 10 to 100 keys each, comments, blank lines, quoted values
// and now and then a line of several hundred to a few thousand bytes; CR LF line ends.
IniCorpus MakeConfigCorpus(std::size_t targetBytes);

// About targetBytes of sections Section1, Section2, ... each holding Key1 ... Key100: names that
// share their start and differ at the end, as in generated and exported configuration.
IniCorpus MakeSharedPrefixCorpus(std::size_t targetBytes);

// One section holding keyCount short keys, to show how cost grows within a section.
IniCorpus MakeOneSectionCorpus(std::size_t keyCount);

// One section of keyCount keys (an even count of at least 2): runs of two continuation keys
// (Msg1 Line1, Msg1 Line2, ...) that the library joins, a run of one and a plain key.
IniCorpus MakeContinuationCorpus(std::size_t keyCount);

// sectionCount sections of three keys each, to show how cost grows with the number of sections.
IniCorpus MakeManySectionsCorpus(std::size_t sectionCount);
