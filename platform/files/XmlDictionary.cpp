/*
 * Turns XML text into nested dictionaries. The text is parsed into a libxml2 tree, which is then
 * walked recursively from the root: attributes go in first, then child elements, then the joined
 * text. Strings are copied out of the tree, so the result stays valid after the tree is freed on
 * return.
 */
#include "platform/files/XmlDictionary.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>

namespace plat {
namespace {

std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    // For "  ab " first is 2 and last is 3, so two characters are kept.
    return s.substr(first, last - first + 1);
}

void addChild(Dictionary& into, const std::string& name, Value value) {
    auto it = into.find(name);
    if (it == into.end()) {
        into.emplace(name, std::move(value));
    } else if (Array* list = it->second.asArray(); list && it->second.find("text") == nullptr) {
        list->push_back(std::move(value));
    } else {
        // The second value under a name wraps both in an array. Attributes are already in the
        // dictionary, so a child named like an attribute joins it the same way.
        it->second = Array{std::move(it->second), std::move(value)};
    }
}

Dictionary elementToDictionary(const xmlNode* element, int depth) {
    Dictionary out;
    for (const xmlAttr* a = element->properties; a; a = a->next) {
        xmlChar* v = xmlNodeListGetString(element->doc, a->children, 1);
        out[reinterpret_cast<const char*>(a->name)] = std::string(v ? reinterpret_cast<const char*>(v) : "");
        // libxml2 allocates this string for the caller, so it is freed here, after the copy.
        xmlFree(v);
    }
    std::string text;
    for (const xmlNode* c = element->children; c; c = c->next) {
        // The root has depth 0; elements at depth 256 are kept, but their child elements are not
        // entered, which bounds the recursion.
        if (c->type == XML_ELEMENT_NODE && depth < 256) {
            addChild(out, reinterpret_cast<const char*>(c->name), elementToDictionary(c, depth + 1));
        } else if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content) {
            // Pieces around child elements are joined: "a<b/>c" gives "ac".
            text += reinterpret_cast<const char*>(c->content);
        }
    }
    if (auto t = trimmed(text); !t.empty()) out["text"] = std::move(t);
    return out;
}

}  // namespace

Result<Dictionary> xmlToDictionary(const std::string& text) {
    xmlParserCtxtPtr raw = xmlNewParserCtxt();
    if (!raw) return Result<Dictionary>::failure("XML: no parser");
    std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> ctx(raw, xmlFreeParserCtxt);
    xmlDocPtr doc = xmlCtxtReadMemory(ctx.get(), text.data(), int(text.size()), nullptr, "UTF-8",
                                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) {
        // The error belongs to the parser context, so its message is copied while ctx is alive.
        const xmlError* err = xmlCtxtGetLastError(ctx.get());
        std::string why = err && err->message ? trimmed(err->message) : "not well-formed";
        if (err) why = "line " + std::to_string(err->line) + ": " + why;
        return Result<Dictionary>::failure("XML: " + why);
    }
    // Freeing the context does not free the document, which needs its own owner.
    std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> owned(doc, xmlFreeDoc);
    const xmlNode* root = xmlDocGetRootElement(doc);
    if (!root) return Result<Dictionary>::failure("XML: no root element");
    Dictionary out;
    out[reinterpret_cast<const char*>(root->name)] = elementToDictionary(root, 0);
    return out;
}

}  // namespace plat
