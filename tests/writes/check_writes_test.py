#!/usr/bin/env python3
"""The tree's check of write routes names every way of writing, replacing, moving or making a file by its name,
in code that ships (a test-support folder named testing and every kind of source file included), and none that
only reads, that lies in a comment or a literal, or that lives in tests. Each row is a file of its own; the check
must name it (with the line where the call starts and what it does) or pass it over."""
import os
import subprocess
import sys
import tempfile

CHECK = sys.argv[1]

# (file, code, the form the check must name, or None where it must name nothing)
CASES = [
    ("a/fopen_w.cpp", 'FILE* f = fopen(path, "wb");', "fopen for writing"),
    ("a/fopen_a.cpp", 'std::FILE* f = std::fopen(p.c_str(), "a");', "fopen for writing"),
    ("a/fopen_plus.cpp", 'FILE* f = fopen(path, "r+b");', "fopen for writing"),
    ("a/fopen_unknown_mode.cpp", "FILE* f = fopen(path, mode);", "fopen for writing"),
    ("a/open_lines.cpp", "int fd = ::open(path.c_str(),\n        O_WRONLY | O_CREAT, 0644);", "open for writing"),
    ("a/open_rdwr.cpp", "int fd = open(path, O_RDWR);", "open for writing"),
    ("a/openat.cpp", "int fd = ::openat(dir, name, O_RDONLY | O_TRUNC);", "open for writing"),
    ("a/open_flags_unknown.cpp", "int fd = ::open(path, flags);", "open for writing"),
    ("a/open_flags_in_variable.cpp", "int fd = ::open(path, O_RDONLY | flags);", "open for writing"),
    ("a/openat_flags_in_call.cpp", "int fd = ::openat(dir, name, O_CLOEXEC | extra(kind), 0644);", "open for writing"),
    ("a/syscall_openat.cpp", "long fd = syscall(SYS_openat, AT_FDCWD, path, O_RDONLY);", "system call by number"),
    ("a/syscall_rename.cpp", "syscall(SYS_renameat2, AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE);", "system call by number"),
    ("a/creat.cpp", "int fd = creat(path, 0644);", "creat"),
    ("a/ofstream.cpp", "std::ofstream out(path);", "stream written to a name"),
    ("a/fstream.cpp", "std::fstream io(path);", "stream written to a name"),
    ("a/filebuf.cpp", "std::filebuf buf;\nbuf.open(path, std::ios::out | std::ios::binary);", "stream buffer opened for writing"),
    ("a/filebuf_mode_unknown.cpp", "std::filebuf buf;\nbuf.open(path, mode);", "stream buffer opened for writing"),
    ("a/pdf.cpp", "auto* s = cairo_pdf_surface_create(name, 10, 10);", "cairo surface written to a name"),
    ("a/png.cpp", "cairo_surface_write_to_png(s, name);", "PNG written to a name"),
    ("a/png_image.cpp", "png_image_write_to_file(&image, name, 0, pixels, 0, nullptr);", "PNG written to a name"),
    ("a/png_fdopen.cpp", 'FILE* f = fdopen(fd, "wb");\npng_structp p = png_create_write_struct(v, 0, 0, 0);\n'
                         "png_init_io(p, f);", "PNG written into a stdio file"),
    ("a/jpeg.cpp", "jpeg_stdio_dest(&info, f);", "JPEG written into a stdio file"),
    ("a/tiff.cpp", 'TIFF* t = TIFFOpen(name, "w");', "TIFF opened for writing"),
    ("a/tiff_client.cpp", 'TIFF* t = TIFFClientOpen(name, "w", h, rd, wr, sk, cl, sz, mp, ump);', "TIFF opened for writing"),
    ("a/sqlite.cpp", "sqlite3_open_v2(name, &db, flags, nullptr);", "SQLite database"),
    ("a/vacuum_into.cpp", 'sqlite3_exec(db, "VACUUM INTO \'" + copy + "\'", 0, 0, 0);', "SQL that writes a database file"),
    ("a/vacuum_into_joined.cpp", 'const char* sql = "VACUUM main "\n    "INTO ?1";', "SQL that writes a database file"),
    ("a/copy.cpp", "std::filesystem::copy_file(from, to);", "copy"),
    ("a/fs_copy.cpp", "std::filesystem::copy(from, to, std::filesystem::copy_options::overwrite_existing);", "copy"),
    ("a/cut.cpp", "::truncate(path, 0);", "cut by its name"),
    ("a/resize.cpp", "std::filesystem::resize_file(path, 0);", "cut by its name"),
    ("a/qimage.cpp", "QImageWriter writer(path);", "stream written to a name"),
    ("a/rename.cpp", "if (::rename(from.c_str(), to.c_str()) != 0) return;", "rename"),
    ("a/std_rename.cpp", "std::rename(from, to);", "rename"),
    ("a/renameat2.cpp", "renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE);", "rename"),
    ("a/fs_rename.cpp", "std::filesystem::rename(from, to, ec);", "rename"),
    ("a/fs_symlink.cpp", "namespace fs = std::filesystem;\nfs::create_symlink(target, name);", "symbolic link"),
    ("a/symlink.cpp", "::symlink(target, aside.c_str());", "symbolic link"),
    ("a/link.cpp", "if (link(made.c_str(), path.c_str()) != 0) throw 1;", "hard link"),
    ("a/mkfifo.cpp", "mkfifo(path, 0600);", "pipe or device made"),
    ("a/chmod.cpp", "::chmod(path.c_str(), 0644);", "rights changed"),
    ("a/unlink.cpp", "::unlink(path.c_str());", "removal"),
    ("a/remove.cpp", "std::remove(path.c_str());\n", "removal"),
    ("a/fs_remove.cpp", "std::filesystem::remove(path, ec);", "removal"),
    ("a/popen.cpp", 'FILE* p = popen(command.c_str(), "r");', "command run through the shell"),
    ("a/system.cpp", "int rc = std::system(command.c_str());", "command run through the shell"),
    ("a/qfile_copy.cpp", "QFile::copy(from, to);", "QFile::copy"),
    ("a/qfile_member_copy.cpp", "QFile file(from);\nfile.copy(to);", "QFile::copy"),
    ("a/qimage_save.cpp", "QImage image(w, h, QImage::Format_ARGB32);\nimage.save(path);", "image saved to a name"),
    ("a/qwidget_grab_save.cpp", 'widget->grab().save(path, "PNG");', "image saved to a name"),
    ("a/rename_cast.cpp", "::rename(static_cast<const char*>(from), to);", "rename"),
    ("a/vacuum_after_quote.cpp", "char q = '\"';\nexec(db, \"VACUUM INTO 'b'\");", "SQL that writes a database file"),
    ("a/testing/support.h", 'FILE* f = fopen(path, "w");', "fopen for writing"),
    ("a/templates.ipp", "std::ofstream out(path);", "stream written to a name"),
    ("a/bridge.mm", "::unlink(path);", "removal"),
    # Further forms: names given to the system's calls, calls taken as values, spread over lines, and the
    # other changes of a file by its name (times, attributes, a shell started as a program, Qt's folders).
    ("a/using_fs_remove.cpp", "using std::filesystem::remove;\nremove(path);", "removal"),
    ("a/using_namespace_fs.cpp", "using namespace std::filesystem;\npermissions(path, perms::all);", "rights changed"),
    ("a/fs_alias.cpp", "namespace stdfs = std::filesystem;\nstdfs::rename(from, to);", "rename"),
    ("a/remove_all_by_argument.cpp", "remove_all(folder);", "removal"),
    ("a/c_remove.cpp", "if (remove(name) != 0) return;", "removal"),
    ("a/c_remove_returned.cpp", "return remove(path.c_str());", "removal"),
    ("a/c_remove_in_condition.cpp", "if (ok && remove(path.c_str()) == 0) return;", "removal"),
    ("a/macro_body.cpp", "#define MOVE_FILE ::rename\nMOVE_FILE(from, to);", "rename"),
    ("a/function_pointer.cpp", "auto move = ::rename;\nmove(from, to);", "rename"),
    ("a/address_taken.cpp", "int (*drop)(const char*) = &unlink;", "removal"),
    ("a/handed_on.cpp", "std::invoke(::unlink, path);", "removal"),
    ("a/function_object.cpp", "std::function<int(const char*)> drop = unlink;", "removal"),
    ("a/table_of_calls.cpp", 'static const Step steps[] = {{"drop", unlink}};', "removal"),
    ("a/fs_pointer.cpp", "auto& clear = std::filesystem::remove_all;", "removal"),
    ("a/split_by_comment.cpp", "::rename /* aside */ (from, to);", "rename"),
    ("a/continued_line.cpp", "::ren\\\name(from, to);", "rename"),
    ("a/macro_continued.cpp", "#define MOVE(a, b) \\\n  ::rename(a, b)\nMOVE(x, y);", "rename"),
    ("a/posix_spawn_open.cpp", "posix_spawn_file_actions_addopen(&fa, 1, path, O_WRONLY | O_CREAT, 0644);", "open for writing"),
    ("a/png_stdio.cpp", "png_image_write_to_stdio(&image, f, 0, pixels, 0, nullptr);", "PNG written into a stdio file"),
    ("a/gzopen.cpp", 'gzFile z = gzopen(path, "wb");', "compressed file opened for writing"),
    ("a/rmdir.cpp", "::rmdir(folder.c_str());", "removal"),
    ("a/utime.cpp", "utime(path, nullptr);", "times changed"),
    ("a/utimensat.cpp", "utimensat(AT_FDCWD, path, times, AT_SYMLINK_NOFOLLOW);", "times changed"),
    ("a/fs_times.cpp", "std::filesystem::last_write_time(path, when);", "times changed"),
    ("a/setxattr.cpp", 'setxattr(path, "system.posix_acl_access", acl, size, 0);', "attributes changed"),
    ("a/acl.cpp", "acl_set_file(path, ACL_TYPE_ACCESS, acl);", "attributes changed"),
    ("a/syscall_by_figure.cpp", "syscall(nr, path);", "system call by number"),
    ("a/execve_shell.cpp", "execve(\"/bin/sh\", argv, envp);", "command run through the shell"),
    ("a/spawn_shell.cpp", 'posix_spawnp(&pid, "sh", nullptr, nullptr, argv, envp);', "command run through the shell"),
    ("a/shell_array.cpp", 'const char* argv[] = {"/bin/bash", "-c", command, nullptr};', "command run through the shell"),
    ("a/qprocess_shell.cpp", 'QProcess::execute("sh", {"-c", command});', "command run through the shell"),
    ("a/qprocess_output.cpp", "QProcess p;\np.setStandardOutputFile(path);", "stream written to a name"),
    ("a/qsavefile.cpp", "QSaveFile out(path);", "stream written to a name"),
    ("a/qfile_qt6.cpp", "QFile f(path);\nf.open(QIODeviceBase::WriteOnly);", "stream written to a name"),
    ("a/qfile_mode_unknown.cpp", "QFile f(path);\nf.open(mode);", "stream written to a name"),
    ("a/qsettings_file.cpp", "QSettings s(path, QSettings::IniFormat);", "stream written to a name"),
    ("a/qfile_trash.cpp", "QFile::moveToTrash(path);", "QFile::moveToTrash"),
    ("a/qfile_temporary.cpp", "QFile(path).remove();", "QFile::remove"),
    ("a/qdir_remove.cpp", "QDir folder(path);\nfolder.remove(name);", "QDir::remove"),
    ("a/qdir_rename.cpp", "QDir(path).rename(from, to);", "QDir::rename"),
    ("a/qdir_recursive.cpp", "QDir(path).removeRecursively();", "QDir::removeRecursively"),
    ("a/member_image_save.cpp", "m_image.save(path);", "image saved to a name"),
    ("a/pixmap_of_image_save.cpp", "QPixmap::fromImage(image).save(path);", "image saved to a name"),
    ("a/attach_bound.cpp", 'sqlite3_exec(db, "ATTACH DATABASE ?1 AS copy", 0, 0, 0);', "SQL that writes a database file"),
    ("a/attach_joined.cpp", 'exec(db, "attach " + quoted(name) + " as x");', "SQL that writes a database file"),
    ("a/raw_sql.cpp", 'exec(db, R"sql(VACUUM INTO \'x\')sql");', "SQL that writes a database file"),
    ("a/after_raw_string.cpp", 'const char* t = R"x(text ")" more)x"; ::unlink(path);', "removal"),
    ("a/code.c", "unlink(path);", "removal"),
    ("a/UPPER.CPP", "unlink(path);", "removal"),
    ("a/version.cpp.in", "unlink(path);", "removal"),
    ("a/crlf.cpp", b"void f() {\r\n  ::rename(from,\r\n           to);\r\n}\r\n", "rename"),
    ("a/latin1.cpp", b"// caf\xe9\nvoid f() { ::unlink(path); }\n", "removal"),
    ("a/utf16.cpp", "void f() { ::unlink(path); }\n".encode("utf-16"), "removal"),
    ("a/bom.hpp", "\ufeffinline void f() { ::unlink(path); }\n".encode("utf-8"), "removal"),
    # What only reads, calls of our own that share a name, and words in comments or literals.
    ("a/ftruncate.cpp", "::ftruncate(fd, 0);", None),
    ("a/reads.cpp", 'FILE* f = fopen(path, "rb");\nstd::ifstream in(path);\nint fd = ::open(p, O_RDONLY | O_CLOEXEC);\n'
                    'TIFF* t = TIFFOpen(name, "r");\nTIFF* c = TIFFClientOpen(name, "r", h, rd, wr, sk, cl, sz, mp, ump);\n'
                    "int g = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);\n"
                    "std::filebuf in2;\nin2.open(path, std::ios::in);\n"
                    "png_structp r = png_create_read_struct(v, 0, 0, 0);\npng_init_io(r, f);\njpeg_stdio_src(&info, f);\n"
                    'QImage picture;\npicture.load(path);\nQFile file(path);\nfile.open(QIODevice::ReadOnly);\n'
                    'sqlite3_exec(db, "VACUUM", 0, 0, 0);', None),
    ("a/members.cpp", "cache.open(path, O_RDWR);\nfile->open(path, O_CREAT);\nauto c = Cache::open(path, reason);\n"
                      "store.rename(a, b);\nPDFSrvFile::remove(name);\nlinks.link(a, b);\nthis->system(x);\n"
                      "void remove(const std::string& name);", None),
    ("a/declarations.h", "int rename(const char* from, const char* to);\nint open(const char*, int, ...);\n"
                         "extern \"C\" int unlink(const char *path);\nbool link(const Path& at, std::string_view target = {});\n"
                         "int system(int);", None),
    ("a/algorithms.cpp", "std::copy(a.begin(), a.end(), out);\nv.erase(std::remove(v.begin(), v.end(), 0), v.end());\n"
                         "copy(a, b);", None),
    ("a/saved_elsewhere.cpp", "QImage image(w, h, QImage::Format_ARGB32);\nimage.save(&buffer, \"PNG\");\n"
                              "settings.save(path);", None),
    ("a/words.cpp", '#include <fstream>\n// fopen(path, "w") made the file once\n/* ::open(p, O_CREAT) */\n'
                    'const char* said = "open(x, O_CREAT)";\n// VACUUM INTO \'x\'\n/* rename(a, b) */', None),
    ("a/streams.cpp", "cairo_pdf_surface_create_for_stream(write, out, 10, 10);\n"
                      "cairo_surface_write_to_png_stream(s, write, out);", None),
    # Forms that name no file to write: a new private name (mkstemp), a folder made only where none is, a
    # descriptor handed on, times read, a call of a descriptor, a shell's name in a text, names of our own.
    ("a/made_new.cpp", "int fd = mkstemp(name);\nint g = mkostemp(other, O_CLOEXEC);\nmkdir(folder, 0700);\n"
                       "std::filesystem::create_directories(folder);\ndup2(fd, 1);\nsendfile(out, in, nullptr, n);", None),
    ("a/by_descriptor.cpp", "utimensat(fd, nullptr, times, 0);\nfutimens(fd, times);\nfsetxattr(fd, n, v, s, 0);\n"
                            "auto t = std::filesystem::last_write_time(path, ec);\nauto u = std::filesystem::last_write_time(path);\n"
                            "syscall(SYS_gettid);\nsyscall(SYS_futex, word, op, 1, nullptr, nullptr, 0);", None),
    ("a/own_names.cpp", "enum class Step { open, copy, remove, rename };\nauto s = Step::rename;\n"
                        "bool truncate = true;\nf(a, truncate);\nstd::vector<int>& open = all;\n"
                        "auto c = &::close;\nauto r = ::read;\nstd::invoke(::fsync, fd);\n"
                        "auto o = std::filesystem::copy_options::overwrite_existing;", None),
    ("a/own_remove.cpp", "struct Cache {\n  bool remove(int key);\n  void drop() { remove(3); }\n};", None),
    ("a/programs.cpp", 'const char* help = "sh";\nsay("-c");\nQProcess p;\np.setProgram(path);\np.startDetached();\n'
                       "execvp(argv[0], argv);\nQDir d(path);\nd.entryList();\nd.mkpath(name);\n"
                       'const char* s = "Attach the chart to the mail";\npicture.save(&buffer, "PNG");\n'
                       "QFile in(path);\nin.open(QIODevice::ReadOnly | QIODevice::Text);", None),
    ("a/in_raw_string.cpp", 'const char* t = R"x(::unlink(p); ")" fopen(q, "w"))x";\nconst char* u = R"(rename(a, b))";', None),
    ("a/continued_macro.cpp", "#define KEEP(a) \\\n  keep(a)\nKEEP(1);", None),
    ("platform/localdb/src/db.cpp", "sqlite3_open_v2(name, &db, flags, nullptr);", None),
    ("platform/files/src/files.cpp", "int fd = ::openat(dir, name, O_WRONLY | O_CREAT | O_EXCL, 0600);\n"
                                     "::renameat(dir, a, dir, b);", None),
    ("tests/t.cpp", 'FILE* f = fopen(path, "w");', None),
    ("bench/b.cpp", "std::ofstream out(path);", None),
    ("a/tests/t.cpp", "int fd = creat(path, 0644);", None),
]


def run(top):
    r = subprocess.run([sys.executable, CHECK, top], capture_output=True, text=True)
    return r.returncode, r.stdout


with tempfile.TemporaryDirectory() as top:
    for name, code, _ in CASES:
        path = os.path.join(top, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        # bytes are a whole file as they stand (line ends, encodings); text is a function's body
        with open(path, "wb") as f:
            f.write(code if isinstance(code, bytes) else ("void f() {\n" + code + "\n}\n").encode())
    status, said = run(top)
    # "writes by name outside the file services: <file>:<line>: <form>: <call>"
    named = {}
    for line in said.splitlines():
        if line.startswith("writes by name"):
            file, at, form = line.split(": ", 1)[1].split(":", 2)
            named.setdefault(file, []).append((int(at), form.split(": ", 1)[0].strip()))
    wrong = []
    for name, code, form in CASES:
        got = named.get(name, [])
        if form is None and got:
            wrong.append(f"{name}: named {got}, but it writes nothing by name")
        elif form is not None and form not in [f for _, f in got]:
            wrong.append(f"{name}: not named as {form!r} (named {got})")
    if wrong or status != 1:
        print("\n".join(wrong) or f"exit status {status}", "\n" + said)
        sys.exit(1)
    # The line named is where the call starts (the function's first line is 1).
    for name, line in (("a/open_lines.cpp", 2), ("a/png_fdopen.cpp", 4), ("a/qfile_member_copy.cpp", 3),
                       ("a/vacuum_into_joined.cpp", 2), ("a/continued_line.cpp", 2), ("a/crlf.cpp", 2),
                       ("a/macro_continued.cpp", 2), ("a/qprocess_output.cpp", 3)):
        if line not in [at for at, _ in named[name]]:
            print(f"{name}: the line named is not {line}: {named[name]}\n{said}")
            sys.exit(1)

with tempfile.TemporaryDirectory() as top:
    with open(os.path.join(top, "clean.cpp"), "w") as f:
        f.write('void f() { FILE* x = fopen("a", "r"); }\n')
    status, said = run(top)
    if status != 0:
        print(f"a tree that only reads fails the check ({status}):\n{said}")
        sys.exit(1)
