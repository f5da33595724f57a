"""Every path that the README and halvory(8) name is where the packages put
it, and every path that docs/development.md names after `cmake --install` is
where that install puts it, and it names all that it installs.

The packages' file lists are made as debhelper makes them: `cmake --install`
staged with the package build's own options (debian/rules), then each
package's debian/*.install, *.manpages, *.examples and *.links, and the
compression dh_compress gives a long document and every manual page. So
neither the documentation nor the packaging can change without the other."""

import glob
import os
import re
import shutil
import subprocess
import tempfile
import unittest

SOURCE = os.environ["HALVORY_SOURCE_DIR"]
BUILD = os.environ["HALVORY_BUILD_DIR"]
DEBIAN = os.path.join(SOURCE, "debian")

# Paths in the packages' folders that the documentation names but no package
# ships, each for a reason.
NOT_SHIPPED = {
    "/etc/halvory/halvory": "the service's argv[0], after which its two files are named",
    "/usr/sbin/halvory.conf": "where a controller started by hand as /usr/sbin/halvory looks",
    "/usr/sbin/halvory.sh": "the same, for the light script",
    "/etc/halvory/mqtt.conf": "the bridge's settings, written by the user from the example",
}
# The folders that are the packages': a path below them is one of their files.
# A build that leaves the bridge out (the ARMv6 test build: no ARMv6
# libmosquitto) installs none of its files; its paths are then not looked for.
MQTT_BUILT = os.path.exists(os.path.join(BUILD, "mqtt", "halvory-mqtt"))


def left_out(path):
    return not MQTT_BUILT and "halvory-mqtt" in path


OWNED = re.compile(r"^/(usr/(s?bin|libexec/halvory|share/(halvory|doc/halvory|man))|(usr/)?lib/systemd/"
                   r"|etc/halvory/)")
PATH = re.compile(r"(?<![\w.~-])(/(?:usr|lib|etc)/[A-Za-z0-9_.+/-]*[A-Za-z0-9_+/-])")


def stage(prefix):
    """cmake --install of the build, below a scratch folder; the files it
    holds, as absolute paths of the installed system, with their sizes."""
    root = tempfile.mkdtemp(prefix="halvory-paths-")
    try:
        subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], check=True, capture_output=True,
                       env=dict(os.environ, DESTDIR=root))
        files = {}
        for top, folders, names in os.walk(root):
            for name in names:
                path = os.path.join(top, name)
                files["/" + os.path.relpath(path, root)] = os.lstat(path).st_size
        return files
    finally:
        shutil.rmtree(root, ignore_errors=True)


def lines_of(path):
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [line.split() for line in f if line.strip() and not line.startswith("#")]


def rules_option(name, default):
    with open(os.path.join(DEBIAN, "rules")) as f:
        m = re.search(r"-D%s=(\S+)" % name, f.read())
    return m.group(1) if m else default


def package_files():
    """package -> the set of paths it ships."""
    staged = stage("/usr")
    # The package build puts the units and the generator where Debian 12's
    # packages keep them.
    moves = {"/usr/lib/systemd/system/": rules_option("HALVORY_SYSTEMD_UNIT_DIR", "/usr/lib/systemd/system") + "/",
             "/usr/lib/systemd/system-generators/":
                 rules_option("HALVORY_SYSTEMD_GENERATOR_DIR", "/usr/lib/systemd/system-generators") + "/"}
    tmp = {}
    for path, size in staged.items():
        for old, new in moves.items():
            if path.startswith(old):
                path = new + path[len(old):]
        tmp[path] = size
    with open(os.path.join(DEBIAN, "control")) as f:
        packages = re.findall(r"^Package: (\S+)", f.read(), re.M)
    shipped = {}
    for package in packages:
        files = {}
        for words in lines_of(os.path.join(DEBIAN, package + ".install")):
            if len(words) == 1:  # from the staged install: a file or a folder
                top = "/" + words[0].strip("/")
                files.update({p: s for p, s in tmp.items() if p == top or p.startswith(top + "/")})
            else:  # from the source tree, into a folder
                for source in glob.glob(os.path.join(SOURCE, words[0])):
                    files["/%s/%s" % (words[1].strip("/"), os.path.basename(source))] = os.path.getsize(source)
        for words in lines_of(os.path.join(DEBIAN, package + ".examples")):
            for source in glob.glob(os.path.join(SOURCE, words[0])):
                files["/usr/share/doc/%s/examples/%s" % (package, os.path.basename(source))] = 0
        names = set()
        for path, size in files.items():
            # dh_compress: a document over 4 KiB, but no example.
            if path.startswith("/usr/share/doc/") and "/examples/" not in path and size > 4096:
                path += ".gz"
            names.add(path)
        for words in lines_of(os.path.join(DEBIAN, package + ".manpages")):
            section = words[0].rsplit(".", 1)[1]
            names.add("/usr/share/man/man%s/%s.gz" % (section, os.path.basename(words[0])))
        for words in lines_of(os.path.join(DEBIAN, package + ".links")):
            names.add("/" + words[1].strip("/"))
        shipped[package] = names
    return shipped


def page(name):
    with open(os.path.join(SOURCE, name), encoding="utf-8") as f:
        return f.read()


def named(text):
    """The paths a text names in the packages' folders, roff's \\- undone."""
    return [p for p in PATH.findall(text.replace("\\-", "-")) if OWNED.match(p)]


def is_shipped(path, files):
    """A file of the list, or a folder that holds one."""
    return path in files or any(f.startswith(path.rstrip("/") + "/") for f in files)


class PackagePathsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.shipped = package_files()
        cls.every = set().union(*cls.shipped.values())

    def test_each_path_of_the_readme_and_the_manual_is_shipped(self):
        for name in ("README.md", "man/halvory.8"):
            for path in named(page(name)):
                if path in NOT_SHIPPED or left_out(path):
                    continue
                with self.subTest(page=name, path=path):
                    self.assertTrue(is_shipped(path, self.every), "no package ships %s" % path)

    def test_each_package_in_the_readmes_table_ships_what_its_row_names(self):
        rows = re.findall(r"^\| `([a-z-]+)` \|(.*)\|$", page("README.md"), re.M)
        self.assertIn("halvory", [package for package, _ in rows])
        for package, row in rows:
            if package not in self.shipped:
                continue  # the debug symbols' packages, which dh_strip makes
            for path in named(row):
                if left_out(path):
                    continue
                with self.subTest(package=package, path=path):
                    self.assertTrue(is_shipped(path, self.shipped[package]), "%s does not ship %s" % (package, path))

    def test_the_manual_names_the_units_real_path(self):
        self.assertIn("/lib/systemd/system/halvory.service", named(page("man/halvory.8")))
        self.assertIn("/lib/systemd/system/halvory.service", self.shipped["halvory"])

    def test_each_units_documentation_is_a_file_its_package_ships(self):
        suffix = rules_option("HALVORY_README_SUFFIX", "")
        for package, files in self.shipped.items():
            for unit in sorted(f for f in files if f.endswith(".service")):
                with open(os.path.join(SOURCE, "packaging", os.path.basename(unit))) as f:
                    documentation = [word for line in f if line.startswith("Documentation=")
                                     for word in line.split("=", 1)[1].split()]
                self.assertTrue(documentation, unit)
                for uri in documentation:
                    with self.subTest(unit=unit, uri=uri):
                        m = re.match(r"^man:([\w.-]+)\((\d)\)$", uri)
                        if m:
                            path = "/usr/share/man/man%s/%s.%s.gz" % (m.group(2), m.group(1), m.group(2))
                        else:
                            self.assertTrue(uri.startswith("file://"), uri)
                            path = uri[len("file://"):]
                            if path.endswith("README.md"):
                                path += suffix  # the package build names it as it ships it
                        self.assertIn(path, files)

    def test_the_manual_pages_name_the_check(self):
        see_also = page("man/halvory.conf.5").split(".SH SEE ALSO", 1)[1]
        self.assertIn(".BR halvory\\-check (8)", see_also)


class CmakeInstallTest(unittest.TestCase):
    """docs/development.md's account of `sudo cmake --install build`."""

    @classmethod
    def setUpClass(cls):
        cls.installed = set(stage("/usr/local"))
        text = page("docs/development.md")
        start = text.index("This installs, below `/usr/local`")
        cls.text = text[start:text.index("\n\n", start)]
        cls.paths = PATH.findall(cls.text)

    def test_each_path_it_names_is_where_the_install_puts_it(self):
        self.assertIn("/usr/local/share/doc/halvory/examples/", self.paths)
        for path in self.paths:
            if left_out(path):
                continue
            with self.subTest(path=path):
                self.assertTrue(is_shipped(path, self.installed), "cmake --install puts nothing at %s" % path)

    def test_it_names_everything_the_install_puts(self):
        folders = [p for p in self.paths if p.endswith("/")]
        names = set(re.findall(r"`([\w.-]+)`", self.text))
        for path in sorted(self.installed):
            with self.subTest(path=path):
                folder = os.path.dirname(path) + "/"
                said = (path in self.paths or any(path.startswith(f) for f in folders)
                        or (os.path.basename(path) in names and any(p.startswith(folder) for p in self.paths)))
                self.assertTrue(said, "docs/development.md does not name %s" % path)


if __name__ == "__main__":
    unittest.main(verbosity=2)
