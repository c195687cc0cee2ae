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

// The files the run creates take the case of the VANTOREL.CFG found; the
// ones it only reads come first.
constexpr uint8_t kFirstCreated = static_cast<uint8_t>(FileRole::kOld);

void CopyText(const char* from, char* to) {
    uint16_t at = 0;
    for (; at + 1 < kNameCapacity && from[at] != '\0'; ++at) to[at] = from[at];
    to[at] = '\0';
}

}  // namespace

void FindFileNames(FileNames* found) {
    NameLookup lookups[kFileRoleCount];
    for (uint8_t i = 0; i < kFileRoleCount; ++i)
        lookups[i] = NameLookup{kDosNames[i], found->rows[i].found, kNameCapacity, 0};
    found->listingFailed = OsFindNames(lookups, kFileRoleCount, &found->outputIsOneOfThem).number;
    // The configuration is found by now, and gives the created names their
    // case. Where no entry can be used, a created file's earlier name is the
    // created name too.
    for (uint8_t i = 0; i < kFileRoleCount; ++i) {
        FileName& name = found->rows[i];
        const uint16_t result = lookups[i].result;
        if (i >= kFirstCreated) {
            InCaseOf(found->config(), kDosNames[i], name.created);
            if (result != 0)
                InCaseOf(found->config(), kDosNames[i], name.found);
        } else {
            CopyText(name.found, name.created);
        }
        name.refused = Refusal(result);
    }
}
