#!/usr/bin/env python3
"""Checks that the set-up's package list (tools/debian-packages.txt) brings everything the build,
the program, the tests and the benchmarks use on a fresh Debian 12.

What is used, as the machine already knows it:
  - the files behind every CMake package, pkg-config module, library and tool that configure found
    (the build folder's CMakeCache.txt);
  - every shared library that the programs built in the build folder load (ldd);
  - every outside command that the test scripts, CI's script and the benchmarks run.
Each file is mapped to the Debian package that ships it (dpkg -S). A package passes when the list
pulls it in (apt-cache depends --recurse, Depends and Pre-Depends only: the set-up installs
without recommendations) or when a minimal Debian system has it anyway (priority required, apt,
and make, which the README asks for first). Anything else fails, naming the file and the package.

    setup_packages.py BUILD_DIR SOURCE_DIR
"""

import os
import re
import shlex
import shutil
import subprocess
import sys

# What a minimal Debian 12 (debootstrap --variant=minbase) has besides the required packages.
BASE_EXTRAS = {"apt", "make"}
SYSTEM_PATH = "/usr/sbin:/usr/bin:/sbin:/bin"

SHELL_WORDS = {
    "!", "if", "then", "else", "elif", "fi", "do", "done", "while", "until", "for", "in", "case",
    "esac", "function", "select", "time", "coproc", "{", "}", "[[", "]]",
}
# Commands whose arguments start another command.
WRAPPERS = {"exec", "command", "env", "timeout", "nice", "nohup", "setsid", "stdbuf", "sudo",
            "xvfb-run", "dbus-run-session", "chroot"}


def run(arguments, **options):
    return subprocess.run(arguments, capture_output=True, text=True, **options)


# ---- what the set-up brings ------------------------------------------------------------------

def listed_packages(source_dir):
    listed = run(["bash", os.path.join(source_dir, "tools/install-deps.sh"), "--list"], check=True)
    return listed.stdout.split()


def pulled_in(packages):
    """The list and everything it depends on, recursively (Depends and Pre-Depends)."""
    depends = run(["apt-cache", "depends", "--recurse", "--no-recommends", "--no-suggests",
                   "--no-conflicts", "--no-breaks", "--no-replaces", "--no-enhances"] + packages,
                  check=True)
    closure = set(packages)
    for line in depends.stdout.splitlines():
        if line and not line[0].isspace() and not line.startswith("<"):
            closure.add(line.split(":")[0])
    return closure


def base_system():
    """The installed packages that a minimal Debian system has too."""
    query = run(["dpkg-query", "-W", "-f=${Package} ${Essential} ${Priority}\n"], check=True)
    base = set(BASE_EXTRAS)
    for line in query.stdout.splitlines():
        name, essential, priority = (line.split() + ["", ""])[:3]
        if essential == "yes" or priority == "required":
            base.add(name)
    return base


# ---- what the build found --------------------------------------------------------------------

def read_cache(build_dir):
    entries = {}
    with open(os.path.join(build_dir, "CMakeCache.txt"), encoding="utf-8") as cache:
        for line in cache:
            match = re.match(r"^([^#/][^:=]*):(\w+)=(.*)$", line.rstrip("\n"))
            if match:
                entries[match.group(1)] = (match.group(2), match.group(3))
    return entries


def package_config_file(directory):
    for name in sorted(os.listdir(directory)):
        if name.endswith("Config.cmake") or name.endswith("-config.cmake"):
            return os.path.join(directory, name)
    return None


def pkg_config_files(entries):
    modules = set()
    for key, (_, value) in entries.items():
        if key.startswith("__pkg_config_arguments_"):
            modules.update(word for word in value.split(";")
                           if word and not word.isupper() and not word.startswith("-"))
    files = {}
    for module in sorted(modules):
        if run(["pkg-config", "--exists", module]).returncode != 0:
            continue  # an optional module that configure did not find
        folder = run(["pkg-config", "--variable=pcfiledir", module]).stdout.strip()
        files[os.path.join(folder, module + ".pc")] = "pkg-config module " + module
    return files


def build_rules(build_dir):
    """The generated build: what it compiles and links with, by the paths it names."""
    text = ""
    for name in ("build.ninja", "CMakeFiles/rules.ninja"):
        path = os.path.join(build_dir, name)
        if os.path.isfile(path):
            with open(path, encoding="utf-8", errors="replace") as rules:
                text += rules.read()
    return text


def configured_files(build_dir, source_dir):
    entries = read_cache(build_dir)
    rules = build_rules(build_dir)
    files = {}
    own = (os.path.realpath(build_dir), os.path.realpath(source_dir))
    for key, (kind, value) in entries.items():
        if not value.startswith("/") or os.path.realpath(value).startswith(own):
            continue
        # What configure probed for on the side (Qt's look for OpenGL's utility library, say)
        # and the build never names is not needed: only what the build runs or links counts.
        used = value in rules or key == "CMAKE_MAKE_PROGRAM" or key.endswith("_COMMAND")
        if kind in ("FILEPATH", "INTERNAL") and used:
            if os.path.isfile(value):
                files[value] = "CMake found " + key
        elif kind == "PATH" and key.endswith("_DIR") and os.path.isdir(value):
            config = package_config_file(value)
            if config:
                files[config] = "CMake package " + key[:-4]
    files.update(pkg_config_files(entries))
    return files


# ---- what the built programs load ------------------------------------------------------------

def is_elf(path):
    try:
        with open(path, "rb") as file:
            return file.read(4) == b"\x7fELF"
    except OSError:
        return False


def loaded_libraries(build_dir):
    files = {}
    for folder, subfolders, names in os.walk(build_dir):
        subfolders[:] = [name for name in subfolders if name != "CMakeFiles"]
        for name in names:
            path = os.path.join(folder, name)
            if not os.path.islink(path) and os.access(path, os.X_OK) and is_elf(path):
                for library in re.findall(r"=> (/\S+)", run(["ldd", path]).stdout):
                    if not os.path.realpath(library).startswith(os.path.realpath(build_dir)):
                        files.setdefault(library, "loaded by " + os.path.relpath(path, build_dir))
    return files


# ---- what the scripts run --------------------------------------------------------------------

def without_comments_and_heredocs(text):
    lines, heredoc_end = [], None
    for line in text.replace("\\\n", " ").splitlines():
        if heredoc_end is not None:
            if line.strip() == heredoc_end:
                heredoc_end = None
            continue
        heredoc = re.search(r"<<-?\s*['\"]?(\w+)['\"]?", line)
        if heredoc and "<<<" not in line:
            heredoc_end = heredoc.group(1)
        lines.append(re.sub(r"(^|\s)#.*$", "", line))
    return lines


def substitutions(line):
    """The commands inside $(...) and `...`, which run wherever the quotes put them."""
    found = re.findall(r"`([^`]*)`", line)
    start = line.find("$(")
    while start != -1:
        depth, end = 0, start + 1
        while end < len(line):
            depth += {"(": 1, ")": -1}.get(line[end], 0)
            if depth == 0:
                break
            end += 1
        if not line.startswith("$((", start):
            found.append(line[start + 2:end])
        start = line.find("$(", start + 2)
    return found


def skip_wrapper_options(wrapper, tokens, index):
    """The index of the command a wrapper (timeout 60, env -u X Y=1, xvfb-run -s ..., ...) runs."""
    takes_value = {"env": {"-u"}, "timeout": {"-s", "-k"}, "nice": {"-n"},
                   "xvfb-run": {"-n", "-s", "-e", "-f", "-p"}, "sudo": {"-u", "-g"},
                   "command": set()}.get(wrapper, set())
    while index < len(tokens):
        token = tokens[index]
        if token in takes_value:
            index += 2
        elif token.startswith("-") or "=" in token:
            index += 1
        elif wrapper == "timeout" and re.fullmatch(r"[\d.]+[smhd]?", token):
            index += 1
        else:
            break
    return index


def commands_in_shell_line(line):
    try:
        lexer = shlex.shlex(line, posix=True, punctuation_chars=";&|()")
        lexer.whitespace_split = True
        tokens = list(lexer)
    except ValueError:
        tokens = line.split()
    commands, at_command = [], True
    index = 0
    while index < len(tokens):
        token = tokens[index]
        index += 1
        if token and set(token) <= set(";&|()"):
            at_command = True
        elif not at_command:
            continue
        elif token in ("for", "select", "case"):
            at_command = False  # a loop's variable and list, a case's word: no commands
        elif token in SHELL_WORDS or re.fullmatch(r"\w+=.*", token):
            continue
        else:
            commands.append(token)
            if token in WRAPPERS:
                index = skip_wrapper_options(token, tokens, index)
            else:
                at_command = False
    return commands


def commands_in_shell(text):
    commands, loop_lists = [], []
    for line in without_comments_and_heredocs(text):
        # `for tool in a b c; do command -v "$tool"`: the listed tools are run or probed.
        loop = re.match(r"\s*for\s+(tool|tools|program|command)\s+in\s+([^;]*);", line)
        if loop:
            loop_lists += loop.group(2).split()
        pending = [line]
        while pending:
            snippet = pending.pop()
            pending += substitutions(snippet)
            commands += commands_in_shell_line(snippet)
    return commands + loop_lists


def commands_in_cpp(text):
    """Programs the tests and benchmarks start: QProcess::start's first argument, the first
    word of a command line handed to a shell, and lists of plain program names."""
    commands = re.findall(r"\.start\(QStringLiteral\(\"([\w.+-]+)\"\)", text)
    # {"chrt", "-a", "-p", pid}: an argument list handed to exec, its program first.
    commands += re.findall(r"\{\s*\"([\w.+-]+)\"\s*,", text)
    for listing in re.findall(r"return \{((?:\s*\"[\w.+-]+\"\s*,?)+)\};", text):
        commands += re.findall(r"\"([\w.+-]+)\"", listing)
    for shell_line in re.findall(r"Output\(\"([^\"]*)", text):
        commands += commands_in_shell_line(shell_line)
    return commands


def script_files(source_dir):
    for folder in ("tests/scripts", "tests/scripts/lib"):
        for name in sorted(os.listdir(os.path.join(source_dir, folder))):
            if name.endswith(".sh"):
                yield os.path.join(folder, name), commands_in_shell
    yield ".ci/run", commands_in_shell
    yield "tools/fuzz.sh", commands_in_shell
    for folder in ("tests/sound", "tests/ui", "tests/support", "bench"):
        for name in sorted(os.listdir(os.path.join(source_dir, folder))):
            if name.endswith((".cpp", ".h")):
                yield os.path.join(folder, name), commands_in_cpp


def makefile_commands(source_dir):
    with open(os.path.join(source_dir, "Makefile"), encoding="utf-8") as makefile:
        recipes = [line.lstrip("\t@-") for line in makefile if line.startswith("\t")]
    return commands_in_shell("\n".join(recipes))


def shell_builtins():
    listed = run(["bash", "-c", "compgen -b; compgen -k"]).stdout.split()
    return set(listed)


def run_commands(source_dir):
    builtins = shell_builtins()
    files = {}

    def add(command, where):
        if "/" in command or "$" in command or command in builtins:
            return
        # A fresh system has nothing in /usr/local: a command is looked for where packages put
        # it, and one found only elsewhere on PATH comes from no package.
        path = shutil.which(command, path=SYSTEM_PATH) or shutil.which(command)
        if path:
            files.setdefault(path, "run by " + where)

    for relative, extract in script_files(source_dir):
        with open(os.path.join(source_dir, relative), encoding="utf-8") as script:
            text = script.read()
        defined = set(re.findall(r"^\s*(?:function\s+)?([\w-]+)\s*\(\)", text, re.M))
        for command in extract(text):
            if command not in defined:
                add(command, relative)
        # Programs named by their full path (python=/usr/bin/python3, say).
        for path in re.findall(r"(?<![\w./-])((?:/usr)?/s?bin/[\w.+-]+)", text):
            if os.path.isfile(path):
                files.setdefault(path, "run by " + relative)
    for command in makefile_commands(source_dir):
        add(command, "Makefile")
    return files


# ---- files to packages -----------------------------------------------------------------------

def path_forms(path):
    """The names dpkg may know a file by: as used, along its symlinks, with and without /usr."""
    forms, current = [path], path
    for _ in range(16):
        if not os.path.islink(current):
            break
        current = os.path.join(os.path.dirname(current), os.readlink(current))
        forms.append(os.path.normpath(current))
    forms.append(os.path.realpath(path))
    merged = []
    for form in forms:
        merged.append(form)
        if form.startswith("/usr/"):
            merged.append(form[4:])
        else:
            merged.append("/usr" + form)
    return list(dict.fromkeys(merged))


def owners(paths):
    """dpkg's owner of each path, under any of its names; None for a file no package ships."""
    forms = {path: path_forms(path) for path in paths}
    every_form = sorted({form for names in forms.values() for form in names})
    known = {}
    for start in range(0, len(every_form), 200):
        searched = run(["dpkg-query", "-S"] + every_form[start:start + 200])
        for line in searched.stdout.splitlines():
            packages, _, file = line.partition(": ")
            if file in every_form and not packages.startswith("diversion"):
                known[file] = packages.split(", ")[0].split(":")[0]
    return {path: next((known[form] for form in names if form in known), None)
            for path, names in forms.items()}


def main():
    build_dir, source_dir = sys.argv[1], sys.argv[2]
    for tool in ("dpkg-query", "apt-cache", "ldd", "pkg-config"):
        if not shutil.which(tool):
            print(f"SKIP: {tool} is missing: not a Debian system")
            return 77

    listed = listed_packages(source_dir)
    allowed = pulled_in(listed) | base_system()
    used = {}
    for found in (configured_files(build_dir, source_dir), loaded_libraries(build_dir),
                  run_commands(source_dir)):
        for path, why in found.items():
            used.setdefault(path, why)

    failures = []
    for path, package in sorted(owners(list(used)).items()):
        if package is None:
            failures.append(f"{path} ({used[path]}) comes from no Debian package")
        elif package not in allowed:
            failures.append(f"{path} ({used[path]}) comes from {package}, "
                            "which tools/debian-packages.txt does not pull in")
    packages = sorted(set(filter(None, owners(list(used)).values())))
    print(f"{len(used)} files used, from {len(packages)} packages; "
          f"{len(listed)} listed, {len(allowed)} pulled in or in a minimal system")
    if os.environ.get("SETUP_PACKAGES_VERBOSE"):
        for path in sorted(used):
            print(f"  {path}: {used[path]}")
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
