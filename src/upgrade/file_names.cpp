// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
#include "upgrade/file_names.h"

#include "platform/os.h"

namespace {

// Every name of the run is a DOS name of at most 8 + 1 + 3 characters; a
// match without regard to case has the same length.
constexpr uint16_t kNameCapacity = 13;

char gConfig[kNameCapacity];
char gTemplate[kNameCapacity];
char gOld[kNameCapacity];
char gStaleOld[kNameCapacity];
char gFresh[kNameCapacity];
char gStaleFresh[kNameCapacity];
char gKept[kNameCapacity];
char gStaleKept[kNameCapacity];

bool IsLower(char c) {
    return c >= 'a' && c <= 'z';
}

// `dosName` in the letter case of `model`, position by position: a letter
// where `model` has a lower-case one is written in lower case.
void InCaseOf(const char* model, const char* dosName, char* out) {
    bool modelGoesOn = true;
    for (uint16_t i = 0; i + 1 < kNameCapacity && dosName[i] != '\0'; ++i) {
        modelGoesOn = modelGoesOn && model[i] != '\0';
        char c = dosName[i];
        if (modelGoesOn && IsLower(model[i]) && c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        out[i] = c;
        out[i + 1] = '\0';
    }
}

// The refusal of a name found with `result`: none found is for the step
// to discover; several, or one that cannot be named, is refused.
uint16_t Refusal(uint16_t result) {
    return result == dos_error::kFileNotFound ? 0 : result;
}

// A file the run creates: `created` in the case of the configuration;
// `stale`, an entry that stands under that name already, in any case, or
// else the created name.
uint16_t FindCreated(const char* dosName, const char* config, char* created, char* stale) {
    InCaseOf(config, dosName, created);
    uint16_t result = OsFindName(dosName, stale, kNameCapacity);
    if (result != 0)
        InCaseOf(config, dosName, stale);
    return Refusal(result);
}

}  // namespace

void FindFileNames(FoundFileNames* found) {
    found->configRefused = Refusal(OsFindName(kDosFileNames.config, gConfig, kNameCapacity));
    found->templRefused = Refusal(OsFindName(kDosFileNames.templ, gTemplate, kNameCapacity));
    found->oldRefused = FindCreated(kDosFileNames.old, gConfig, gOld, gStaleOld);
    found->freshRefused = FindCreated(kDosFileNames.fresh, gConfig, gFresh, gStaleFresh);
    found->keptRefused = FindCreated(kDosFileNames.kept, gConfig, gKept, gStaleKept);
    found->names =
        FileNames{gConfig, gTemplate, gOld, gStaleOld, gFresh, gStaleFresh, gKept, gStaleKept};
}
