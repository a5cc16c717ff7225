// A small program that the tests run as another user (through setpriv) to
// see what the settings store and the document save do with files that user
// may not read or write. Root reads and writes whatever it likes, so these
// cases cannot be seen from inside the test program itself.
//
//   qel_file_probe config <folder> <path> <key> <value>
//       starts the store in <folder>, sets the string, ends the store and
//       prints "load: <problem>" and "save: <problem>" lines.
//   qel_file_probe save <file>
//       saves a small document to <file>; prints "save: <problem>" and exits
//       with 1 when the save failed.
#include "core/qel_configstore.h"
#include "core/qel_xml.h"

#include <tinyxml.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "config" && argc == 6) {
        if (chdir(argv[2]) != 0) {
            std::perror("chdir");
            return 2;
        }
        {
            qel_configref config;
            config->set_string(argv[3], argv[4], argv[5]);
        }
        std::printf("load: %s\n", qel_configstore::take_load_problem().c_str());
        std::printf("save: %s\n", qel_configstore::take_save_problem().c_str());
        return 0;
    }
    if (command == "save" && argc == 3) {
        TiXmlDocument doc;
        doc.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", "no"));
        TiXmlElement* root = new TiXmlElement("probe");
        root->SetAttribute("written", "by the probe");
        doc.LinkEndChild(root);
        std::string problem;
        const bool saved = qel_save_document(doc, argv[2], &problem);
        std::printf("save: %s\n", problem.c_str());
        return saved ? 0 : 1;
    }
    std::fprintf(stderr, "usage: qel_file_probe config <folder> <path> <key> <value> | save <file>\n");
    return 2;
}
