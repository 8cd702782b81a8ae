#!/usr/bin/env python3
"""Runs scripts/lint on small scratch trees, each with one fault, and on the project's own tree."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
PROJECT = os.path.dirname(os.path.dirname(HERE))
LINT = os.path.join(PROJECT, "scripts", "lint")

# A tree that passes: each rule met once.
CLEAN = {
    "platform/registry/src/store.cpp": "#include <sqlite3.h>\n\nint open_store() {\n    return 0;\n}\n",
    "platform/registry/tests/store_test.cpp": '#include "../tests/helper.h"\n#include <gtest/gtest.h>\n',
    "platform/registry/tests/helper.h": "#pragma once\n",
    "platform/registry/CMakeLists.txt": "target_include_directories(store PUBLIC include PRIVATE src)\n"
                                        "target_include_directories(store_test_support INTERFACE tests)\n",
    "platform/com/include/win/objbase.h": "#pragma once\n#define STDMETHOD(method) virtual long method\n",
    "bench/store_bench.cpp": "#include <benchmark/benchmark.h>\n",
    "source/area/src/area.cpp": "#define KRX_AREA_NAME \"area\"\n",
    "source/area/CMakeLists.txt": "target_compile_definitions(area PRIVATE KRX_AREA=1)\n",
    "platform/qt/src/dialog.cpp": "#include <QtWidgets/QDialog>\n#include <QString>\n",
    "source/area/ui/qt/page.cpp": "#include <QWidget>\n",
    "source/area/src/quiet.cpp": "#include <qx520.h>\n\nvoid f() {\n    try {\n        g();\n    } catch (...) {\n"
                                 "        // Told elsewhere.\n    }\n}\n",
    "bench/CMakeLists.txt": "target_include_directories(store_bench PRIVATE ${PROJECT_SOURCE_DIR}/platform/registry/src)\n",
    "platform/registry/testing/CMakeLists.txt": "target_include_directories(registry_testing PRIVATE ../src)\n",
    "source/area/idl/area.idl": "[declared(\"other/other.h\")] interface IOther;\n"
                                "[declared(\"win/objidl.h\")]\n"
                                "interface IEnumUnknown : IUnknown uuid(00000100-0000-0000-C000-000000000046) methods 7;\n"
                                "// [declared(\"area/area.h\")] interface IOld : IUnknown uuid(1-2-3-4-5) methods 4;\n",
    "source/area/idl/kinds.idl": "const GUID KIND_AreaChanged = uuid(3A0F5C10-0000-4000-8000-0000000000AC);\n",
    # A test may spell out the text that a registry or a list stores.
    "source/area/tests/list_test.cpp": "const char16_t* row = u\"area {3A0F5C10-0000-4000-8000-0000000000AC}\";\n",
}


def run_lint(root, *options):
    return subprocess.run([sys.executable, LINT, *options, root], capture_output=True, text=True)


class lint_on_scratch_trees(unittest.TestCase):
    def make_tree(self, extra):
        root = tempfile.mkdtemp(prefix="lint_test.")
        self.addCleanup(shutil.rmtree, root)
        shutil.copy(os.path.join(PROJECT, ".clang-format"), root)
        for path, text in {**CLEAN, **extra}.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
        return root

    def test_clean_tree_passes(self):
        result = run_lint(self.make_tree({}))
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_each_fault_is_named_with_its_file_and_line(self):
        cases = [
            ("formatting", {"source/area/src/bad.cpp": "int a = 1;\nint  f( ){return 1;}\n"},
             "source/area/src/bad.cpp:2: not formatted"),
            ("sqlite outside the store", {"source/area/src/stray.cpp": "int a = 1;\n#include <sqlite3.h>\n"},
             "source/area/src/stray.cpp:2: <sqlite3.h> is included only by the registry store"),
            ("openssl outside remoting", {"platform/net/src/tls.cpp": "#include <openssl/ssl.h>\n"},
             "platform/net/src/tls.cpp:1: <openssl/ssl.h> is included only by the remoting transport"),
            ("net-snmp outside the trap sender", {"source/area/src/snmp.cpp": "#include <net-snmp/net-snmp-config.h>\n"},
             "source/area/src/snmp.cpp:1: <net-snmp/net-snmp-config.h> is included only by the SNMP library"),
            ("gsoap without an owner", {"source/area/src/soap.cpp": "#include \"stdsoap2.h\"\n"},
             "source/area/src/soap.cpp:1: <stdsoap2.h> is included only by the web service"),
            ("gtest outside tests", {"source/area/src/check.cpp": "#include <gtest/gtest.h>\n"},
             "source/area/src/check.cpp:1: <gtest/gtest.h> is included only by tests"),
            ("benchmark outside bench", {"source/area/tests/speed.cpp": "#include <benchmark/benchmark.h>\n"},
             "source/area/tests/speed.cpp:1: <benchmark/benchmark.h> is included only by the benchmarks"),
            ("public src", {"source/area/CMakeLists.txt": "add_library(area a.cpp)\n"
                                                          "target_include_directories(area PRIVATE include\n"
                                                          "  PUBLIC src)\n"},
             "source/area/CMakeLists.txt:3: src is a PUBLIC include path"),
            ("another target's tests by include",
             {"source/area/src/use.cpp": '#include "../../../platform/registry/tests/helper.h"\n'},
             "source/area/src/use.cpp:1: \"../../../platform/registry/tests/helper.h\" includes another target's tests"),
            ("another target's tests by include path",
             {"bench/CMakeLists.txt": "target_include_directories(b PRIVATE\n"
                                      "  ${PROJECT_SOURCE_DIR}/platform/registry/tests)\n"},
             "bench/CMakeLists.txt:2: ${PROJECT_SOURCE_DIR}/platform/registry/tests reaches into another target's"),
            ("another component's src by include path",
             {"source/other/CMakeLists.txt": "add_library(other o.cpp)\n"
                                             "target_include_directories(other PRIVATE src\n"
                                             "  ${PROJECT_SOURCE_DIR}/source/area/src)\n"},
             "source/other/CMakeLists.txt:3: ${PROJECT_SOURCE_DIR}/source/area/src reaches into the src/ of source/area"),
            ("a folder's src given to another folder's target",
             {"source/area/CMakeLists.txt": "add_library(area a.cpp)\n",
              "source/other/CMakeLists.txt": "target_include_directories(area PRIVATE src)\n"},
             "source/other/CMakeLists.txt:1: src reaches into the src/ of source/other"),
            ("another component's src by relative include",
             {"source/other/src/o.cpp": '#include "../../area/src/area.h"\n'},
             'source/other/src/o.cpp:1: "../../area/src/area.h" reaches into the src/ of source/area'),
            ("another component's src by a file's include property",
             {"source/other/CMakeLists.txt": "set_source_files_properties(o.cpp PROPERTIES INCLUDE_DIRECTORIES\n"
                                             "  ${PROJECT_SOURCE_DIR}/source/area/src)\n"},
             "source/other/CMakeLists.txt:2: ${PROJECT_SOURCE_DIR}/source/area/src reaches into the src/ of source/area"),
            ("a folder the Layout section does not name",
             {"README.md": "# tree\n\n## Layout\n\n- `platform/`: `registry/`, `com/`, `qt/`.\n- `bench/`.\n"
                           "- `source/`.\n\n## Next\n\n- `area/` is named outside the section.\n"},
             "README.md: the Layout section does not name the folder source/area/"),
            ("macro without the prefix", {"source/area/src/m.h": "#pragma once\n#define AREA_MAX 4\n"},
             "source/area/src/m.h:2: macro AREA_MAX does not start with KRX_"),
            ("compile definition without the prefix",
             {"source/area/CMakeLists.txt": "target_compile_definitions(area PRIVATE AREA_VERSION=\"1\")\n"},
             "source/area/CMakeLists.txt:1: macro AREA_VERSION does not start with KRX_"),
            ("a build path in a compile definition",
             {"source/area/CMakeLists.txt": "target_compile_definitions(area_test PRIVATE\n"
                                            "  KRX_AREA_PLUGIN=\"$<TARGET_FILE:Area.ui>\")\n"},
             "source/area/CMakeLists.txt:2: KRX_AREA_PLUGIN=\"$<TARGET_FILE:Area.ui>\" names a build path"),
            ("Qt outside the UI", {"source/area/ui/model.cpp": "#include <QtCore/QString>\n"},
             "source/area/ui/model.cpp:1: <QtCore/QString> is a Qt header"),
            ("a Qt class header outside the UI", {"source/area/src/w.h": "#pragma once\n#include <QWidget>\n"},
             "source/area/src/w.h:2: <QWidget> is a Qt header"),
            ("an empty catch-all", {"source/area/src/drop.cpp": "void f() {\n    try {\n        g();\n"
                                                                 "    } catch (...) {\n    }\n}\n"},
             "source/area/src/drop.cpp:4: an empty catch (...) drops errors untold"),
            ("an interface row declared by a header of the tree",
             {"source/area/idl/rows.idl": "group rows;\n[declared(\"area/rows.h\")]\n"
                                          "interface IRow : IUnknown uuid(3A0F5C10-0000-4000-8000-0000000000AA) "
                                          "methods 4;\n"},
             "source/area/idl/rows.idl:2: IRow is declared by area/rows.h; only a platform header"),
            ("a described interface declared by a header of the tree",
             {"source/area/idl/body.idl": "[declared(\"area/body.h\")] interface IBody : IUnknown "
                                          "uuid(3A0F5C10-0000-4000-8000-0000000000AB) methods 4 {\n    M();\n}\n"},
             "source/area/idl/body.idl:1: IBody is declared by area/body.h; only a platform header"),
        ]
        kind = "{3A0F5C10-0000-4000-8000-0000000000AC} is KIND_AreaChanged of source/area/idl/kinds.idl"
        cases += [
            ("an id of an interface file typed again in a header",
             {"source/area/include/area/kinds.h": "#pragma once\n\n"
                                                  "constexpr GUID changed = krx::guid(\"3A0F5C10-0000-4000-8000-0000000000AC\");\n"},
             f"source/area/include/area/kinds.h:3: {kind}; write the generated name"),
            ("an id of an interface file as a proxy library's row",
             {"source/area/src/rows.cpp": "constexpr GUID id = proxy::guid(\"3A0F5C10-0000-4000-8000-0000000000ac\");\n"},
             f"source/area/src/rows.cpp:1: {kind}"),
            ("an id of an interface file in braces",
             {"source/area/src/ids.cpp": "constexpr GUID id = {0x3A0F5C10, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0xAC}};\n"},
             f"source/area/src/ids.cpp:1: {kind}"),
            ("the text of an id of an interface file outside the tests",
             {"source/area/src/key.cpp": "const char16_t* key = u\"Kinds\\\\{3A0F5C10-0000-4000-8000-0000000000AC}\";\n"},
             f"source/area/src/key.cpp:1: {kind}"),
        ]
        for name, files, expected in cases:
            with self.subTest(name):
                result = run_lint(self.make_tree(files))
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(expected, result.stderr)
                self.assertIn("lint: 1 fault(s)", result.stderr)

    def test_no_format_leaves_formatting_out_only(self):
        root = self.make_tree({"source/area/src/bad.cpp": "int  f( ){return 1;}\n#define AREA 1\n"})
        result = run_lint(root, "--no-format")
        self.assertEqual(result.returncode, 1)
        self.assertNotIn("not formatted", result.stderr)
        self.assertIn("source/area/src/bad.cpp:2: macro AREA does not start with KRX_", result.stderr)


class lint_on_the_project(unittest.TestCase):
    def test_layout_rules_hold(self):
        result = run_lint(PROJECT, "--no-format")
        self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    unittest.main()
