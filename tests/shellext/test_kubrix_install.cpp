// The installed set: "cmake --install" into a temporary prefix, the program
// folder moved to a name holding a blank, "$", a back-quote, a double quote,
// "%", a backslash and an apostrophe, then registered with kubrix-register
// and run the way the file managers run their entries.
#include "platform/hand_off_file.h"
#include "shellext/kubrix_module.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/shellext/sandbox.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace {

// As bytes the name is: odd "$x` 50%F\y'z. The "%F" in it matters most, since an entry that does
// not double the "%" would have the selected files put into the folder name.
const char kOddName[] = "odd \"$x` 50%F\\y'z";

struct Result {
    int status = -1;    // exit status, -1 when it did not exit normally
    std::string output; // standard output and error together
};

// Runs argv (searched in PATH) with the environment changed by env: "N=v"
// sets N, "N" removes it. Descriptors above 2 that are open without
// close-on-exec are inherited.
Result RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env = {})
{
    // Keyed by name, so that a change replaces the inherited value instead of adding a second
    // entry for the same variable.
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
        const std::string var = *e;
        const size_t eq = var.find('=');
        vars[var.substr(0, eq)] = eq == std::string::npos ? "" : var.substr(eq + 1);
    }
    for (const std::string& change : env) {
        const size_t eq = change.find('=');
        if (eq == std::string::npos)
            vars.erase(change);
        else
            vars[change.substr(0, eq)] = change.substr(eq + 1);
    }
    std::vector<std::string> envText;
    for (const auto& [name, value] : vars)
        envText.push_back(name + "=" + value);
    // The pointers refer to the strings in envText, so that vector must be complete before they
    // are taken and must live until the spawn. A later push_back could move the strings.
    std::vector<char*> envp;
    for (std::string& v : envText)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    // A copy, because the spawn call wants writable char pointers and argv is const.
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (std::string& a : args)
        argp.push_back(a.data());
    argp.push_back(nullptr);

    char outName[] = "/tmp/kubrix-run-XXXXXX";
    // Output goes to a file and not through a pipe: a background program that keeps standard
    // output open would hold a pipe's reader up, while here only the direct child is waited for.
    // The descriptor has no close-on-exec, so the child also inherits it under its own number.
    const int outFd = ::mkstemp(outName);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, outFd, 2);
    Result r;
    pid_t pid = 0;
    // Returns an error number and not -1, so 0 is the only success.
    if (posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, argp.data(), envp.data()) == 0) {
        int status = 0;
        // A signal can interrupt the wait. Without the retry, status would stay 0 and pass for a
        // clean exit.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    } else {
        r.output = "cannot start " + args[0];
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(outFd);
    // Added to the text, so that a "cannot start" message is kept.
    r.output += CSandbox::Read(outName);
    ::unlink(outName);
    return r;
}

// A key file's string value: \s \n \t \r \\ are its escapes.
std::string KeyFileUnescape(const std::string& value)
{
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        // Moves past the escaped character, so a doubled backslash is used up as a pair: a\\sb
        // becomes a\sb and not a backslash followed by a blank.
        const char c = value[++i];
        out += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    }
    return out;
}

// A desktop entry's Exec line as a file manager reads it: words, "..."
// arguments with \" \` \$ \\ escapes, "%%" for "%", and %F as the files,
// each one argument.
std::vector<std::string> DesktopExec(const std::string& value, const std::vector<std::string>& files)
{
    // Two layers of escapes are undone in turn, this one first. A backslash in a quoted path is
    // doubled by the quoting and again by the key file, so four in the file become two here and
    // one in the loop below.
    const std::string line = KeyFileUnescape(value);
    std::vector<std::string> args;
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ') {
            ++i;
            continue;
        }
        std::string word;
        // A quote opens a quoted argument only at the start of a word; further on it is an
        // ordinary character.
        if (line[i] == '"') {
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                if (line[i] == '\\' && i + 1 < line.size())
                    ++i;
                word += line[i];
            }
            ++i;
        } else {
            while (i < line.size() && line[i] != ' ')
                word += line[i++];
        }
        // Compared before "%%" is reduced, so a word that spells %%F stays text and comes out as
        // %F. The files are inserted untouched, so a "%" or a quote in a file name has no meaning
        // here.
        if (word == "%F") {
            args.insert(args.end(), files.begin(), files.end());
            continue;
        }
        std::string expanded;
        // Copies a "%" and steps over its twin: 50%%F becomes 50%F.
        for (size_t k = 0; k < word.size(); ++k) {
            expanded += word[k];
            if (word[k] == '%' && k + 1 < word.size() && word[k + 1] == '%')
                ++k;
        }
        args.push_back(expanded);
    }
    return args;
}

// Words split as a shell would, without running one: '...' literal,
// "..." with \$ \` \" \\ escapes, a backslash outside quotes escapes the
// next character.
std::vector<std::string> ShellWords(const std::string& line)
{
    std::vector<std::string> words;
    std::string word;
    // Tells an empty word from no word: '' sets it without adding a character, so an empty
    // argument is kept, while a run of blanks adds none.
    bool inWord = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ' ' || c == '\t') {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        // Quoted and bare pieces join into one word until a blank outside quotes. So 'it'\''s' is
        // read as it, an apostrophe and s, giving it's.
        if (c == '\'') {
            while (++i < line.size() && line[i] != '\'')
                word += line[i];
        } else if (c == '"') {
            while (++i < line.size() && line[i] != '"') {
                // Inside double quotes a backslash goes away only before one of these four
                // characters. Before another one, as in "\y", both are kept.
                if (line[i] == '\\' && i + 1 < line.size() &&
                    std::string("$`\"\\").find(line[i + 1]) != std::string::npos)
                    ++i;
                word += line[i];
            }
        } else if (c == '\\' && i + 1 < line.size()) {
            word += line[++i];
        } else {
            word += c;
        }
    }
    if (inWord)
        words.push_back(word);
    return words;
}

// A Nemo action's Exec line as Nemo runs it with Quote=single: "%%" is a
// "%", %F the files in single quotes, then the words as a shell splits them.
std::vector<std::string> NemoExec(const std::string& value, const std::vector<std::string>& files)
{
    const std::string exec = KeyFileUnescape(value);
    std::string line;
    for (size_t i = 0; i < exec.size(); ++i) {
        // Tested before %F, so %%F yields a "%" and then a plain F, and the files are not
        // inserted.
        if (exec[i] == '%' && i + 1 < exec.size() && exec[i + 1] == '%') {
            line += '%';
            ++i;
        } else if (exec[i] == '%' && i + 1 < exec.size() && exec[i + 1] == 'F') {
            for (size_t f = 0; f < files.size(); ++f) {
                line += f ? " '" : "'";
                // An apostrophe cannot stand inside single quotes, so the quotes are closed, an
                // escaped apostrophe is added and they are opened again.
                for (char c : files[f])
                    line += c == '\'' ? std::string("'\\''") : std::string(1, c);
                line += '\'';
            }
            ++i;
        } else {
            line += exec[i];
        }
    }
    return ShellWords(line);
}

std::string ExecValue(const std::string& entry)
{
    // The leading line break ties the match to the start of a line, so a key that merely ends in
    // "Exec" is not taken. It also means that an Exec on the very first line is not found.
    const size_t at = entry.find("\nExec=");
    if (at == std::string::npos)
        return {};
    const size_t start = at + 6;
    // On a last line without a line break find gives npos, and substr then cuts the huge count
    // down to the end of the text.
    return entry.substr(start, entry.find('\n', start) - start);
}

// A missing file gives 0, which matches none of the expected modes. The mask keeps the set-id and
// sticky bits, so a stray one shows up as a difference.
unsigned Mode(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool CopyProgram(const std::string& from, const std::string& to)
{
    // The temporary stream is closed at the end of this statement. Linux refuses to run a program
    // that is still open for writing.
    std::ofstream(to, std::ios::binary) << CSandbox::Read(from);
    return ::chmod(to.c_str(), 0755) == 0 && CSandbox::Read(to).size() > 0;
}

// What the stand-in recorded: its arguments and its open descriptors.
struct StandIn {
    std::vector<std::string> args;
    std::vector<std::string> fds;
};

// Waits up to 1000 * 10 ms, ten seconds, because the recording program may outlive the one that
// was waited for. Returns false when no complete item was recorded.
bool WaitForStandIn(const std::string& out, StandIn& seen)
{
    for (int i = 0; i < 1000 && !CSandbox::Exists(out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string record = CSandbox::Read(out);
    std::vector<std::string> items;
    // Items end in a NUL; a remainder without one is dropped.
    for (size_t i = 0; i < record.size();) {
        const size_t nul = record.find('\0', i);
        if (nul == std::string::npos)
            break;
        items.push_back(record.substr(i, nul - i));
        i = nul + 1;
    }
    std::vector<std::string>* into = nullptr;
    // "ARGS" and "FDS" are headings that choose the list for the items after them. With ARGS,
    // /x/Corvantis, DUMMY, FDS, 0, 1, 2 the first list gets two items and the second three.
    for (const std::string& item : items) {
        if (item == "ARGS")
            into = &seen.args;
        else if (item == "FDS")
            into = &seen.fds;
        else if (into)
            into->push_back(item);
    }
    return !items.empty();
}

class KubrixInstallTest : public ::testing::Test {
protected:
    // Runs once for the suite, so the tests share one installed folder and must leave it as they
    // found it.
    static void SetUpTestSuite()
    {
        // An array and not a pointer to a literal, because mkdtemp writes the real name over the X
        // characters.
        char tmpl[] = "/tmp/kubrix-install-XXXXXX";
        s_root = ::mkdtemp(tmpl);
        const Result install = RunProgram({CV_CMAKE_COMMAND, "--install", CV_BUILD_DIR, "--prefix",
                                    s_root + "/prefix", "--component", "Kubrix"});
        ASSERT_EQ(install.status, 0) << install.output;
        s_program = s_root + "/" + kOddName;
        // Moving the folder after the install makes a path fixed at install time wrong. Both names
        // lie under s_root, so a plain rename is enough.
        ASSERT_EQ(::rename((s_root + "/prefix/" + CV_PROGRAM_DIR_REL).c_str(), s_program.c_str()), 0);
    }
    static void TearDownTestSuite() { CSandbox::RemoveTree(s_root); }

    void SetUp() override
    {
        for (const char* name : {"libKubrix.so", "kubrix-open", "kubrix-register"})
            ASSERT_TRUE(CSandbox::Exists(s_program + "/" + name)) << name;
        // The order matters: tests pick entries by index and compare them with the modes in the
        // same order.
        for (const char* rel : {"/kio/servicemenus/Corvantis.desktop",
                                "/nautilus-python/extensions/Corvantis.py",
                                "/nemo/actions/Corvantis.nemo_action"})
            entries.push_back(box.root + "/data" + rel);
    }

    Result Register(const std::vector<std::string>& args, const std::vector<std::string>& env = {})
    {
        // The arguments go straight to the program with no shell between, so the odd folder name
        // needs no quoting here.
        std::vector<std::string> argv{s_program + "/kubrix-register"};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProgram(argv, env);
    }

    static std::string s_root;
    static std::string s_program;
    // New for each test, unlike the installed folder, so entries registered by one test are not
    // seen by the next.
    CSandbox box;
    std::vector<std::string> entries;  // KDE, GNOME, Nemo
};

std::string KubrixInstallTest::s_root;
std::string KubrixInstallTest::s_program;

TEST_F(KubrixInstallTest, RegisterToolWritesTheThreeEntriesAndRemovesThem)
{
    const Result reg = Register({"user"});
    ASSERT_EQ(reg.status, 0) << reg.output;
    EXPECT_EQ(reg.output, "");
    const unsigned modes[] = {0755, 0644, 0644};
    for (size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(Mode(entries[i]), modes[i]) << entries[i];
    EXPECT_EQ(Mode(box.root + "/data/kio"), 0700u);
    EXPECT_EQ(Mode(box.root + "/data/nemo/actions"), 0700u);

    // Only KDE's own conventions differ from the desktop-entry rules.
    const Result check = RunProgram({"desktop-file-validate", entries[0]});
    std::string line;
    for (std::istringstream lines(check.output); std::getline(lines, line);) {
        const bool kdeOnly = line.find("\"all/allfiles\"") != std::string::npos ||
                             line.find("the type is \"Service\"") != std::string::npos;
        EXPECT_TRUE(kdeOnly) << line;
    }
    // An empty output would pass the loop above without a check, so the complaint that is bound to
    // come proves that the validator read the entry.
    EXPECT_NE(check.output.find("all/allfiles"), std::string::npos) << "validator did not run: " << check.output;

    // Compiling does not run the imports, so this works without Nautilus being installed.
    const Result compile = RunProgram({"python3", "-m", "py_compile", entries[1]});
    EXPECT_EQ(compile.status, 0) << compile.output;

    // The command lines name the helper in the odd folder, and the files.
    const std::string helper = s_program + "/kubrix-open";
    const std::vector<std::string> files{"/tmp/a b.txt", "/tmp/it's \"q\" $x `y` 5%F é.txt"};
    std::vector<std::string> expected{helper};
    expected.insert(expected.end(), files.begin(), files.end());
    // The GNOME entry is Python code and has no Exec line; the test at the end runs it instead.
    EXPECT_EQ(DesktopExec(ExecValue(CSandbox::Read(entries[0])), files), expected);
    EXPECT_EQ(NemoExec(ExecValue(CSandbox::Read(entries[2])), files), expected);

    const Result unreg = Register({"-u", "user"});
    ASSERT_EQ(unreg.status, 0) << unreg.output;
    for (const std::string& entry : entries)
        EXPECT_FALSE(CSandbox::Exists(entry)) << entry;
}

TEST_F(KubrixInstallTest, RegisterToolReportsWhyItFailed)
{
    const Result usage = Register({"-x"});
    EXPECT_EQ(usage.status, 1);
    EXPECT_EQ(usage.output, "usage: kubrix-register [-u] [user]\n");

    // The data home is a file: nothing can be created under it.
    const std::string file = box.root + "/plain-file";
    std::ofstream(file) << "x";
    // Replaces the sandbox's data home for this one run, since a change given to RunProgram wins
    // over the inherited value.
    const Result failed = Register({"user"}, {"XDG_DATA_HOME=" + file});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.output, "kubrix-register: Cannot create " + file + "/kio/servicemenus: Not a directory\n");
}

TEST_F(KubrixInstallTest, EntryCommandLineStartsTheEditorWithOnlyStandardDescriptors)
{
    const std::string editor = s_program + "/Corvantis";
    ASSERT_TRUE(CopyProgram(KUBRIX_STANDIN_EXE, editor));
    const std::string dataDir = box.root + "/data/Corvantis";
    ::mkdir(dataDir.c_str(), 0700);
    ASSERT_EQ(Register({"user"}).status, 0);

    const std::vector<std::string> files{"/home/u/a b.txt", "/home/u/\"q\" $x `y` é€😀?.txt"};
    const std::vector<std::string> argv = DesktopExec(ExecValue(CSandbox::Read(entries[0])), files);
    // The helper and one argument for each of the two files, so no blank in a path split it.
    ASSERT_EQ(argv.size(), 3u);

    // A descriptor the file manager left open for its child.
    const int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 0);
    // The copy made by dup2 has no close-on-exec flag, so the child really inherits descriptor 40.
    ASSERT_EQ(::dup2(leaked, 40), 40);
    const std::string out = box.root + "/editor.out";
    const Result r = RunProgram(argv, {"KUBRIX_STANDIN_OUT=" + out, "QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"});
    ::close(40);
    ::close(leaked);
    ::unlink(editor.c_str());
    EXPECT_EQ(r.status, 0) << r.output;

    StandIn seen;
    ASSERT_TRUE(WaitForStandIn(out, seen));
    EXPECT_EQ(seen.args, (std::vector<std::string>{editor, "DUMMY"}));
    // Neither 40 nor the output file's extra descriptor from RunProgram may get through to the
    // editor.
    EXPECT_EQ(seen.fds, (std::vector<std::string>{"0", "1", "2"}));

    std::vector<std::string> handOff;
    for (const std::string& name : CSandbox::List(dataDir))
        if (name.rfind("O_P_", 0) == 0)
            handOff.push_back(name);
    ASSERT_EQ(handOff.size(), 1u);
    // Decoding the file must give back the same paths in the same order.
    EXPECT_EQ(cv_hand_off::DecodeEntries(CSandbox::Read(dataDir + "/" + handOff[0])), files);
}

TEST(KubrixGnomeExtension, StartsKubrixOpenWithExactlyTheSelectedPaths)
{
    CSandbox box;
    // The library's folder holds a stand-in that records how it was started.
    const std::string folder = box.root + "/" + kOddName;
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_TRUE(CopyProgram(KUBRIX_STANDIN_EXE, folder + "/kubrix-open"));
    const std::string extension = box.root + "/Corvantis.py";
    // The text is made from the library's path alone; no libKubrix.so exists in this folder. The
    // helper is expected next to that path.
    std::ofstream(extension) << KubrixEntryText(folder + "/libKubrix.so", KubrixEntryKind::Gnome);

    // A stand-in for the Nautilus and GObject modules, and a harness that
    // loads the extension as Nautilus would, right-clicks and activates.
    ::mkdir((box.root + "/fake").c_str(), 0700);
    ::mkdir((box.root + "/fake/gi").c_str(), 0700);
    ::mkdir((box.root + "/fake/gi/repository").c_str(), 0700);
    std::ofstream(box.root + "/fake/gi/__init__.py") << "";
    // Just enough of the modules for the extension to load. connect stores the handler with its
    // extra data, and activate calls it with the item first, as a GObject signal does.
    std::ofstream(box.root + "/fake/gi/repository/__init__.py") << R"PY(
class GObject:
    class GObject:
        pass


class Nautilus:
    class MenuProvider:
        pass

    class MenuItem:
        def __init__(self, **props):
            self.props = props
            self.handlers = []

        def connect(self, signal, handler, *data):
            self.handlers.append((signal, handler, data))

        def activate(self):
            for signal, handler, data in self.handlers:
                if signal == 'activate':
                    handler(self, *data)
)PY";
    const std::string harness = box.root + "/harness.py";
    // Popen is replaced before the extension is loaded, so the extension gets Spy however it
    // imports it. The folder and the file without a path that follow the real files must be
    // missing from the helper's arguments. The exit status is the helper's own, and a failed
    // assert ends Python with 1, so status 0 covers both.
    std::ofstream(harness) << R"PY(
import importlib.util
import subprocess
import sys

sys.path.insert(0, sys.argv[1])
from gi.repository import Nautilus

started = []
class Spy(subprocess.Popen):
    def __init__(self, args, *rest, **options):
        assert not options.get('shell'), 'run through a shell'
        assert isinstance(args, list), 'not an argument list'
        super().__init__(args, *rest, **options)
        started.append(self)
subprocess.Popen = Spy

spec = importlib.util.spec_from_file_location('Corvantis', sys.argv[2])
module = importlib.util.module_from_spec(spec)
spec.loader.exec_module(module)
providers = [c for c in vars(module).values()
             if isinstance(c, type) and issubclass(c, Nautilus.MenuProvider) and c is not Nautilus.MenuProvider]
assert len(providers) == 1, providers
provider = providers[0]()

class Location:
    def __init__(self, path):
        self.path = path
    def get_path(self):
        return self.path

class File:
    def __init__(self, path, folder=False):
        self.path, self.folder = path, folder
    def is_directory(self):
        return self.folder
    def get_location(self):
        return Location(self.path)

# A folder alone, or a file without a local path, gets no item.
assert provider.get_file_items([File('/tmp', True)]) == []
assert provider.get_file_items([File(None)]) == []
files = [File(p) for p in sys.argv[3:]] + [File('/tmp', True), File(None)]
assert len(provider.get_file_items(None, files)) == 1   # (window, files)
items = provider.get_file_items(files)                  # (files)
assert len(items) == 1 and items[0].props['label'] == 'Corvantis'
items[0].activate()
assert len(started) == 1
sys.exit(started[0].wait())
)PY";

    const std::vector<std::string> files{"/tmp/a b.txt", "/tmp/it's \"q\" $(id) `y` 5%F.txt",
                                         "/tmp/é€😀 ü.txt"};
    // The harness reads these by position: the folder of fake modules, the extension, then the
    // files to select.
    std::vector<std::string> argv{"python3", harness, box.root + "/fake", extension};
    argv.insert(argv.end(), files.begin(), files.end());
    const std::string out = box.root + "/kubrix-open.out";
    const Result r = RunProgram(argv, {"KUBRIX_STANDIN_OUT=" + out, "PYTHONDONTWRITEBYTECODE=1"});
    ASSERT_EQ(r.status, 0) << r.output;

    StandIn seen;
    ASSERT_TRUE(WaitForStandIn(out, seen));
    std::vector<std::string> expected{folder + "/kubrix-open"};
    expected.insert(expected.end(), files.begin(), files.end());
    EXPECT_EQ(seen.args, expected);
}

}  // namespace
