#!/usr/bin/env python3
"""The compiler cache (cmake/CompilerCache.cmake) with a small project that
takes the project's own cmake/Reproducible.cmake and CompilerCache.cmake: a
program that holds its own source path (__FILE__), built through a fresh
cache, then again from a copy of the sources under a longer path into a
build folder elsewhere, and once without the cache. The second build must
take its object from the cache (a hit, no compilation), and all three
programs must be equal byte for byte: the cache changes no product, and the
paths it makes relative become what the prefix maps make of the absolute
ones.

usage: compiler_cache_test.py SOURCE_DIR WORK_DIR   (WORK_DIR is made afresh)
"""
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "wine"))
from wine_checks import Checks  # noqa: E402

PROJECT = """cmake_minimum_required(VERSION 3.20)
project(CacheCheck LANGUAGES C CXX)
include(cmake/Reproducible.cmake)
include(cmake/CompilerCache.cmake)
add_executable(where src/where.cc)
"""
SOURCE = """#include <cstdio>
int main() { std::puts(__FILE__); }
"""


def make_sources(project, folder):
    os.makedirs(os.path.join(folder, "cmake"))
    os.makedirs(os.path.join(folder, "src"))
    for name in ("Reproducible.cmake", "CompilerCache.cmake"):
        shutil.copy(os.path.join(project, "cmake", name), os.path.join(folder, "cmake", name))
    with open(os.path.join(folder, "CMakeLists.txt"), "w", encoding="utf-8") as f:
        f.write(PROJECT)
    with open(os.path.join(folder, "src", "where.cc"), "w", encoding="utf-8") as f:
        f.write(SOURCE)


def run(*command, env):
    result = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                            text=True)
    if result.returncode != 0:
        sys.exit(f"{' '.join(command)} failed:\n{result.stdout[-2000:]}{result.stderr[-2000:]}")
    return result.stdout


def build(source, folder, env, *options):
    run("cmake", "-S", source, "-B", folder, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
        *options, env=env)
    run("cmake", "--build", folder, env=env)
    with open(os.path.join(folder, "where"), "rb") as f:
        return f.read()


def stats(cache, env):
    text = run("ccache", "--print-stats", env=dict(env, CCACHE_DIR=cache))
    counts = dict(line.split("\t") for line in text.splitlines() if "\t" in line)
    return (int(counts.get("direct_cache_hit", 0)) + int(counts.get("preprocessed_cache_hit", 0)),
            int(counts.get("cache_miss", 0)))


def main():
    project, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    shutil.rmtree(work, ignore_errors=True)
    checks = Checks()
    check = checks.check
    cache = os.path.join(work, "cache")
    env = {k: v for k, v in os.environ.items() if not k.startswith("CCACHE_")}
    env["LAUNCHER_CCACHE_DIR"] = cache

    first_source = os.path.join(work, "first")
    make_sources(project, first_source)
    first = build(first_source, os.path.join(first_source, "build", "release"), env)
    check(stats(cache, env) == (0, 1), f"the first build compiles once: {stats(cache, env)}")

    copy = os.path.join(work, "a", "copy", "under", "a", "longer", "path")
    make_sources(project, copy)
    second = build(copy, os.path.join(copy, "build", "release"), env)
    check(stats(cache, env) == (1, 1),
          f"the copy's build takes its object from the cache: {stats(cache, env)}")

    plain = build(first_source, os.path.join(work, "plain"), env, "-DLAUNCHER_CCACHE=OFF")
    check(stats(cache, env) == (1, 1), "the build without the cache leaves it alone")
    text = run(os.path.join(work, "plain", "where"), env=env).strip()
    check(text == "src/where.cc", f"the program names its source as src/where.cc: {text!r}")
    check(first == plain, "the cached build's program equals the one built without the cache")
    check(second == plain, "the copy's program, from the cache, equals it too")
    checks.finish()


if __name__ == "__main__":
    main()
