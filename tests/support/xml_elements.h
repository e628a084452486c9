// Collects every element of an XML document with its attributes and character data, in document
// order, from expat's callbacks (namespace-aware parsers pass "<uri><separator><name>" as names).
// Header-only: only programs that link expat include it.
#pragma once

#include <expat.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace orvo::testing {

// The separator the readers give XML_ParserCreateNS.
inline constexpr char kXmlNamespaceSeparator = '|';
inline constexpr char kSparkleNamespace[] = "http://www.andymatuschak.org/xml-namespaces/sparkle";

struct XmlElement {
  std::string path;  // names from the root, joined by "/"
  std::map<std::string, std::string> attributes;
  std::string text;
};

struct XmlElements {
  std::vector<XmlElement> elements;
  std::vector<std::size_t> open;

  static void start(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto* self = static_cast<XmlElements*>(data);
    XmlElement element;
    element.path = self->open.empty() ? name : self->elements[self->open.back()].path + "/" + name;
    for (std::size_t i = 0; attributes[i] != nullptr; i += 2) {
      element.attributes[attributes[i]] = attributes[i + 1];
    }
    self->open.push_back(self->elements.size());
    self->elements.push_back(std::move(element));
  }
  static void end(void* data, const XML_Char*) { static_cast<XmlElements*>(data)->open.pop_back(); }
  static void text(void* data, const XML_Char* s, int length) {
    auto* self = static_cast<XmlElements*>(data);
    if (!self->open.empty()) {
      self->elements[self->open.back()].text.append(s, static_cast<std::size_t>(length));
    }
  }

  // The first element at `path`, or null.
  const XmlElement* find(const std::string& path) const {
    for (const XmlElement& element : elements) {
      if (element.path == path) {
        return &element;
      }
    }
    return nullptr;
  }
};

}  // namespace orvo::testing
