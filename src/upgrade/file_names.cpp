// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
#include "upgrade/file_names.h"

#include "platform/os.h"

namespace {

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

// Each name that is looked up: the field it is found into, the field of its
// refusal, and for a file the run creates, the field of the name it
// creates. Where no entry can be used, a created file's stale name is the
// created name too.
struct LookedUp {
    const char* dosName;
    char (FoundFileNames::*into)[kNameCapacity];
    uint16_t FoundFileNames::*refused;
    char (FoundFileNames::*created)[kNameCapacity];  // null: one the run only reads
};

constexpr LookedUp kLookedUp[] = {
    {kDosFileNames.config, &FoundFileNames::config, &FoundFileNames::configRefused, nullptr},
    {kDosFileNames.templ, &FoundFileNames::templ, &FoundFileNames::templRefused, nullptr},
    {kDosFileNames.old, &FoundFileNames::staleOld, &FoundFileNames::oldRefused,
     &FoundFileNames::old},
    {kDosFileNames.fresh, &FoundFileNames::staleFresh, &FoundFileNames::freshRefused,
     &FoundFileNames::fresh},
    {kDosFileNames.kept, &FoundFileNames::staleKept, &FoundFileNames::keptRefused,
     &FoundFileNames::kept},
};
constexpr uint16_t kLookedUpCount = sizeof kLookedUp / sizeof kLookedUp[0];

}  // namespace

void FindFileNames(FoundFileNames* found) {
    NameLookup lookups[kLookedUpCount];
    for (uint16_t i = 0; i < kLookedUpCount; ++i)
        lookups[i] = NameLookup{kLookedUp[i].dosName, found->*kLookedUp[i].into, kNameCapacity, 0};
    found->listingFailed = OsFindNames(lookups, kLookedUpCount, &found->outputIsOneOfThem).number;
    // The configuration is found by now, and gives the created names their
    // case.
    for (uint16_t i = 0; i < kLookedUpCount; ++i) {
        const LookedUp& name = kLookedUp[i];
        const uint16_t result = lookups[i].result;
        if (name.created != nullptr) {
            InCaseOf(found->config, name.dosName, found->*name.created);
            if (result != 0)
                InCaseOf(found->config, name.dosName, found->*name.into);
        }
        found->*name.refused = Refusal(result);
    }
}
