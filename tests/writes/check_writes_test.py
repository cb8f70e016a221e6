#!/usr/bin/env python3
"""The tree's check of write routes names every way of opening a file for writing by its name, in code that
ships, and none that only reads, that lies in a comment or a literal, or that lives in tests."""
import os
import subprocess
import sys
import tempfile

CHECK = sys.argv[1]

# (file, code, whether the check must name it)
CASES = [
    ("a/fopen_w.cpp", 'FILE* f = fopen(path, "wb");', True),
    ("a/fopen_a.cpp", 'std::FILE* f = std::fopen(p.c_str(), "a");', True),
    ("a/fopen_plus.cpp", 'FILE* f = fopen(path, "r+b");', True),
    ("a/fopen_unknown_mode.cpp", "FILE* f = fopen(path, mode);", True),
    ("a/open_lines.cpp", "int fd = ::open(path.c_str(),\n        O_WRONLY | O_CREAT, 0644);", True),
    ("a/open_rdwr.cpp", "int fd = open(path, O_RDWR);", True),
    ("a/openat.cpp", "int fd = ::openat(dir, name, O_RDONLY | O_TRUNC);", True),
    ("a/open_flags_unknown.cpp", "int fd = ::open(path, flags);", True),
    ("a/creat.cpp", "int fd = creat(path, 0644);", True),
    ("a/ofstream.cpp", "std::ofstream out(path);", True),
    ("a/fstream.cpp", "std::fstream io(path);", True),
    ("a/pdf.cpp", "auto* s = cairo_pdf_surface_create(name, 10, 10);", True),
    ("a/png.cpp", "cairo_surface_write_to_png(s, name);", True),
    ("a/tiff.cpp", 'TIFF* t = TIFFOpen(name, "w");', True),
    ("a/sqlite.cpp", "sqlite3_open_v2(name, &db, flags, nullptr);", True),
    ("a/copy.cpp", "std::filesystem::copy_file(from, to);", True),
    ("a/cut.cpp", "::truncate(path, 0);", True),
    ("a/resize.cpp", "std::filesystem::resize_file(path, 0);", True),
    ("a/qimage.cpp", "QImageWriter writer(path);", True),
    ("a/ftruncate.cpp", "::ftruncate(fd, 0);", False),
    ("a/reads.cpp", 'FILE* f = fopen(path, "rb");\nstd::ifstream in(path);\nint fd = ::open(p, O_RDONLY | O_CLOEXEC);\n'
                    'TIFF* t = TIFFOpen(name, "r");', False),
    ("a/members.cpp", "cache.open(path, O_RDWR);\nfile->open(path, O_CREAT);\nauto c = Cache::open(path, reason);", False),
    ("a/words.cpp", '#include <fstream>\n// fopen(path, "w") made the file once\n/* ::open(p, O_CREAT) */\n'
                    'const char* said = "open(x, O_CREAT)";', False),
    ("a/streams.cpp", "cairo_pdf_surface_create_for_stream(write, out, 10, 10);\n"
                      "cairo_surface_write_to_png_stream(s, write, out);", False),
    ("platform/localdb/src/db.cpp", "sqlite3_open_v2(name, &db, flags, nullptr);", False),
    ("platform/files/src/files.cpp", "int fd = ::openat(dir, name, O_WRONLY | O_CREAT | O_EXCL, 0600);", False),
    ("tests/t.cpp", 'FILE* f = fopen(path, "w");', False),
    ("bench/b.cpp", "std::ofstream out(path);", False),
    ("a/tests/t.cpp", "int fd = creat(path, 0644);", False),
]


def run(top):
    r = subprocess.run([sys.executable, CHECK, top], capture_output=True, text=True)
    return r.returncode, r.stdout


with tempfile.TemporaryDirectory() as top:
    for name, code, _ in CASES:
        path = os.path.join(top, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write("void f() {\n" + code + "\n}\n")
    status, said = run(top)
    named = {line.split(": ", 1)[1].split(":", 1)[0] for line in said.splitlines() if line.startswith("opens a file")}
    wrong = [f"{name}: {'not named' if must else 'named'}" for name, _, must in CASES if (name in named) != must]
    if wrong or status != 1:
        print("\n".join(wrong) or f"exit status {status}", "\n" + said)
        sys.exit(1)
    # The line named is where the call starts.
    if "a/open_lines.cpp:2:" not in said:
        print("the line of a call over two lines is not its first:\n" + said)
        sys.exit(1)

with tempfile.TemporaryDirectory() as top:
    with open(os.path.join(top, "clean.cpp"), "w") as f:
        f.write('void f() { FILE* x = fopen("a", "r"); }\n')
    status, said = run(top)
    if status != 0:
        print(f"a tree that only reads fails the check ({status}):\n{said}")
        sys.exit(1)
