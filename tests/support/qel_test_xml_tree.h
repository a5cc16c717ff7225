// How deep the elements of a tree TinyXML built nest, for the tests and the
// fuzz target that hold the depth walk against the parser.
#ifndef QEL_TEST_XML_TREE_H
#define QEL_TEST_XML_TREE_H

#include <tinyxml.h>

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

// Walked without recursion, so any depth the parser reached can be told.
inline size_t qel_test_xml_tree_depth(const TiXmlNode& top)
{
    size_t deepest = 0;
    std::vector<std::pair<const TiXmlNode*, size_t>> todo{{&top, 0}};
    while (!todo.empty()) {
        const auto [node, depth] = todo.back();
        todo.pop_back();
        for (const TiXmlElement* e = node->FirstChildElement(); e; e = e->NextSiblingElement()) {
            deepest = std::max(deepest, depth + 1);
            todo.push_back({e, depth + 1});
        }
    }
    return deepest;
}

#endif
