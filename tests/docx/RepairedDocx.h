#pragma once

// A document repaired into a .docx in memory, every part unzipped and each XML part checked
// against expat.
#include "docx/DocxWriter.h"
#include "docx/Package.h"
#include "engine/cfb/ByteSource.h"
#include "tests/docx/XmlCheck.h"
#include "tests/support/CfbWriter.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace kessarin::fixtures {

struct Repaired {
    docx::DocxRecovery recovery;
    std::map<std::string, std::string> parts; // by name
};

inline Repaired RepairDocx(const Bytes& file)
{
    Repaired repaired;
    cfb::MemorySource source(file.data(), file.size());
    repaired.recovery = docx::RecoverDocx(source, nullptr);
    std::string error;
    for (docx::UnzippedPart& part : docx::Unzip(repaired.recovery.bytes, error)) {
        if (part.name.ends_with(".xml") || part.name.ends_with(".rels")) {
            const ParsedXml parsed = ParseXml(part.content);
            EXPECT_TRUE(parsed.wellFormed) << part.name << ": " << parsed.error;
        }
        repaired.parts[part.name] = std::move(part.content);
    }
    EXPECT_EQ(error, "");
    return repaired;
}

} // namespace kessarin::fixtures
