#!/usr/bin/env python3
# scripts/check-layers on a copy of the tree's sources: the copy passes, and each planted fault
# alone makes it fail with a line naming the planted file.
# check_layers.py SOURCE_DIR
import os
import shutil
import subprocess
import sys
import tempfile

# name, file planted into (relative to the copy), text; an existing file gets the text appended.
CASES = [
    ("angle-bracket include of ui/", "base/planted.cpp", "#include <ui/mapview.h>\n"),
    ("angle-bracket include of a higher folder", "charts/planted.h", "#include <poi/poi.h>\n"),
    ("relative include of ui/", "routes/planted.cpp", '#include "../ui/mapview.h"\n'),
    ("relative include of a lower folder", "uirules/planted.cpp", '#include "../base/files.h"\n'),
    ("quoted wx header in a core file", "charts/planted.cpp", '#include "wx/string.h"\n'),
    ("wx header in a rules file", "uirules/planted.cpp", "#include <wx/string.h>\n"),
    ("GTK header in a rules file", "uirules/planted.h", "#include <gtk/gtk.h>\n"),
    ("X11 header in a rules file", "uirules/planted.cpp", "#include <X11/Xlib.h>\n"),
    ("ui/ header in a rules file", "uirules/planted.cpp", '#include "ui/mapview.h"\n'),
    ("core include of tests/", "tides/planted.cpp", '#include "tests/support/testutil.h"\n'),
    ("link through a set() variable", "weather/CMakeLists.txt",
     "set(NV_PLANTED_LIBS nautiva_ui)\ntarget_link_libraries(nautiva_weather PUBLIC ${NV_PLANTED_LIBS})\n"),
    ("link through a variable of a variable", "ship/CMakeLists.txt",
     "set(NV_PLANTED_A nautiva_tides)\nset(NV_PLANTED_B ${NV_PLANTED_A})\n"
     "target_link_libraries(nautiva_ship PUBLIC ${NV_PLANTED_B})\n"),
    ("link through list(APPEND)", "gps/CMakeLists.txt",
     "set(NV_PLANTED_LIBS nautiva_base)\nlist(APPEND NV_PLANTED_LIBS nautiva_poi)\n"
     "target_link_libraries(nautiva_gps PUBLIC ${NV_PLANTED_LIBS})\n"),
    ("toolkit library linked by the rules library", "uirules/CMakeLists.txt",
     "target_link_libraries(nautiva_uirules PUBLIC ${wxWidgets_LIBRARIES})\n"),
    ("upward link in resources/CMakeLists.txt", "resources/CMakeLists.txt",
     "target_link_libraries(nautiva_charts PUBLIC nautiva_ui)\n"),
    ("source file in a subfolder", "s57/planted/deep.cpp", '#include "ui/mapview.h"\n'),
    ("CMake file in a subfolder", "symbols/planted/CMakeLists.txt",
     "target_link_libraries(nautiva_symbols PUBLIC nautiva_charts)\n"),
]


def copy_sources(src, dst):
    for dirpath, dirnames, filenames in os.walk(src):
        rel = os.path.relpath(dirpath, src)
        dirnames[:] = [d for d in dirnames
                       if not d.startswith(".") and not (rel == "." and d.startswith("build"))]
        for name in filenames:
            if name.endswith((".h", ".cpp", ".c")) or name == "CMakeLists.txt":
                os.makedirs(os.path.join(dst, rel), exist_ok=True)
                shutil.copy2(os.path.join(dirpath, name), os.path.join(dst, rel, name))


def run(script, tree):
    p = subprocess.run([sys.executable, script, tree], capture_output=True, text=True)
    return p.returncode, p.stdout.splitlines()


def main():
    src = os.path.abspath(sys.argv[1])
    script = os.path.join(src, "scripts", "check-layers")
    failed = 0
    with tempfile.TemporaryDirectory(prefix="nv-layers-") as tree:
        copy_sources(src, tree)
        rc, lines = run(script, tree)
        if rc != 0:
            print(f"FAIL: the clean copy is refused (exit {rc}):\n  " + "\n  ".join(lines))
            return 1
        print("clean copy: accepted")
        for name, rel, text in CASES:
            path = os.path.join(tree, rel)
            existed = os.path.exists(path)
            old = open(path, encoding="utf-8").read() if existed else None
            made = []
            d = os.path.dirname(path)
            while not os.path.isdir(d):
                made.append(d)
                d = os.path.dirname(d)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write((old or "") + text)
            try:
                rc, lines = run(script, tree)
            finally:
                if existed:
                    with open(path, "w", encoding="utf-8") as f:
                        f.write(old)
                else:
                    os.remove(path)
                for m in made:
                    os.rmdir(m)
            named = [line for line in lines if line.startswith(rel + ":")]
            if rc == 1 and named:
                print(f"{name}: refused: {named[0]}")
            else:
                failed += 1
                print(f"FAIL: {name}: exit {rc}, no line naming {rel}:\n  " + "\n  ".join(lines))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
