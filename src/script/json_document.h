// src/script: the record of a run's outcome and its JSON document, for
// scripts. Tool logic: no OS header, no #if for the platform; it may use
// ostrel/ and os/.
//
// The JSON document of a run, for a script.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "script/run_document.h"

// The documents' words for the actions, the error ids and a baseline's
// change kinds, each list in its enum's order.
std::vector<const char*> actionTexts();
std::vector<const char*> errorIdTexts();
std::vector<const char*> changeKindTexts();

// The whole document on one line, without its line end.
std::string jsonDocumentText(const RunDocument& document, const char* version);

// Writes the document and its line end.
void writeJsonDocument(std::ostream& out, const RunDocument& document, const char* version);

// How a baseline's text is laid out: as /EXPORT writes its document, with
// two-space indentation, or on one line, as a member of a run's JSON
// document.
enum class BaselineLayout { Indented, OneLine };

// A baseline in the layout given, keys in the documents' order, without its
// line end.
std::string baselineText(const BaselineDocument& baseline,
                         BaselineLayout layout = BaselineLayout::Indented);

// A baseline written as it is made, a level at a time, byte for byte as
// baselineText gives it: a fleet's document is never held whole. The global
// level first, then each system, then the end (without its line end).
class BaselineTextWriter {
  public:
    explicit BaselineTextWriter(std::ostream& out,
                                BaselineLayout layout = BaselineLayout::Indented);
    ~BaselineTextWriter();
    void global(const std::vector<BaselineServiceDocument>& services);
    void system(const std::string& system, const std::vector<BaselineServiceDocument>& services);
    void end();

  private:
    struct Serializer;
    struct Texts;
    static const Texts& textsOf(BaselineLayout layout);
    std::ostream& out_;
    const Texts& texts_;
    std::unique_ptr<Serializer> serializer_;
    bool anySystem_ = false;
};
