// The scriptable Java side: scripts on the class path say which application
// classes and methods exist and what the Java methods do (the format is
// described in tests/jrekit/README.md).
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <set>

#include "Vm.h"

namespace jrekit {

// One parsed line of a block. The verb decides which members parseStep fills: target for native,
// field, start, exit, return, sleep, keep and window; text for the window title and for throw,
// mark and wait; args only for native.
struct Step {
    std::string verb;
    std::string target;  // class.member, thread name, window title, text
    std::string text;    // rest of the line
    json::Value args;    // native arguments
    std::string where;   // file:line, for messages
};

// A block's steps in source order, as runSteps executes them.
struct Steps {
    std::vector<Step> steps;
};

namespace {

// The first line of a class path entry, after trimming, must equal this for the file to be read as
// a script. parseScript therefore starts at the second line.
const char* const kMarker = "#jrekit-script";

// Mark texts are only ever added. wait steps block on changed until their text is in set.
struct Marks {
    std::mutex mutex;
    std::condition_variable changed;
    std::set<std::u16string> set;
};

// A function-local static is created on first use, and its initialisation is thread-safe.
Marks& marks() {
    static Marks m;
    return m;
}

// Numbers kept by "keep NAME" from the last native result of a thread.
struct Kept {
    // Shared by all threads. A later keep with the same name overwrites the earlier value.
    std::mutex mutex;
    std::map<std::string, int64_t> numbers;
};

Kept& kept() {
    static Kept k;
    return k;
}

// The last native result of the calling thread, when it was a number.
thread_local bool lastResultIsNumber = false;
// Per thread, so a keep step reads the result of its own thread's latest native step.
thread_local int64_t lastResult = 0;

// These maps are written while scripts are loaded. The later lookups in this file take no lock.
struct Scripts {
    bool present = false;
    std::map<std::string, Steps> bodies;        // by Java method name
    std::map<std::string, Steps> threads;       // by thread name
    std::map<std::string, bool> threadDaemon;
    std::map<const ClassInfo*, Steps> statics;  // static initialisers by class
};

Scripts& scripts() {
    static Scripts s;
    return s;
}

// ok becomes true once the file opens, even if reading stops early, so an empty file gives ok with
// empty data. FILE_SHARE_WRITE lets it open files that others hold open for writing.
std::string readFileA(const std::string& path, bool& ok) {
    ok = false;
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    std::string data;
    char chunk[4096];
    DWORD read = 0;
    while (ReadFile(h, chunk, sizeof chunk, &read, nullptr) && read > 0) data.append(chunk, read);
    CloseHandle(h);
    ok = true;
    return data;
}

// A trailing newline adds no empty last line. "a\n\nb" gives "a", "" and "b", and a '\r' before
// each '\n' is dropped.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
        pos = end + 1;
    }
    return out;
}

// Only spaces and tabs are trimmed. A line of blanks becomes empty.
std::string trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return {};
    const size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

// Splits off the first blank-separated word.
std::string word(std::string& rest) {
    // For example, rest "  on  foo bar " returns "on" and leaves "foo bar". An empty rest returns
    // "" and stays empty.
    rest = trim(rest);
    const size_t blank = rest.find_first_of(" \t");
    std::string w = rest.substr(0, blank);
    rest = blank == std::string::npos ? std::string() : trim(rest.substr(blank));
    return w;
}

std::u16string utf8ToUtf16(const std::string& s) {
    if (s.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::u16string out(static_cast<size_t>(n), u'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), reinterpret_cast<wchar_t*>(out.data()), n);
    return out;
}

// A class by slash name or by a simple name that only one declared class has.
ClassInfo* classByName(const std::string& name, const std::string& where) {
    // A name containing a slash is looked up directly. Otherwise it is compared with the part
    // after each class's last slash, skipping array classes whose names start with '['. So "Foo"
    // matches "com/x/Foo", and a second match is fatal.
    if (name.find('/') != std::string::npos) {
        ClassInfo* cls = declaredClass(name);
        if (!cls) die(where + ": no class " + name);
        return cls;
    }
    ClassInfo* found = nullptr;
    for (ClassInfo* cls : allClasses()) {
        const size_t slash = cls->name.find_last_of('/');
        if (cls->name[0] != '[' && cls->name.substr(slash == std::string::npos ? 0 : slash + 1) == name) {
            if (found) die(where + ": the class name " + name + " is ambiguous");
            found = cls;
        }
    }
    if (!found) die(where + ": no class " + name);
    return found;
}

// Every error is fatal through die and carries where, which is file:line. The step is appended
// only when the line is valid.
void parseStep(const std::string& line, const std::string& where, Steps& into) {
    std::string rest = line;
    Step s;
    s.verb = word(rest);
    s.where = where;
    if (s.verb == "native") {
        s.target = word(rest);
        std::string error;
        // A native step written without arguments gets an empty JSON array.
        if (rest.empty()) rest = "[]";
        if (!json::parse(rest, s.args, error) || s.args.kind != json::Value::Kind::Array)
            die(where + ": the arguments are no JSON array: " + error);
    } else if (s.verb == "field" || s.verb == "start" || s.verb == "exit" || s.verb == "return" ||
               s.verb == "sleep" || s.verb == "keep") {
        s.target = word(rest);
        // Exactly one word is allowed, so "sleep 10 20" and a bare "sleep" both fail.
        if (s.target.empty() || !rest.empty()) die(where + ": " + s.verb + " takes one word");
    } else if (s.verb == "window") {
        s.target = word(rest);
        if (s.target != "show" && s.target != "hide") die(where + ": window show|hide TITLE");
        // The title is the rest of the line, so it may contain blanks.
        s.text = rest;
    } else if (s.verb == "throw" || s.verb == "mark" || s.verb == "wait") {
        s.text = rest;
    } else {
        die(where + ": unknown step \"" + s.verb + "\"");
    }
    into.steps.push_back(std::move(s));
}

// Outside a block, "on", "thread" and "static" open a block that lasts until a line reading "end".
// "drop" and "native" act at once on the class model. Lines starting with '#' are skipped
// everywhere.
void parseScript(const std::string& file, const std::string& text) {
    const std::vector<std::string> all = lines(text);
    Steps* block = nullptr;
    Steps scratch;
    for (size_t i = 1; i < all.size(); ++i) {
        // all is zero-based, so i + 1 is the line number shown in messages.
        const std::string where = file + ":" + std::to_string(i + 1);
        std::string rest = trim(all[i]);
        if (rest.empty() || rest[0] == '#') continue;
        if (block) {
            if (rest == "end") block = nullptr;
            else parseStep(rest, where, *block);
            continue;
        }
        const std::string directive = word(rest);
        if (directive == "on") {
            const std::string method = word(rest);
            if (method.empty() || !rest.empty()) die(where + ": on METHOD");
            // The first class path entry that defines a method wins, as in class loading.
            if (scripts().bodies.count(method)) {
                // A later duplicate is parsed into scratch so that its lines are still checked,
                // and is then thrown away.
                scratch = {};
                block = &scratch;
            } else {
                // operator[] creates the entry. Pointers into a std::map stay valid while other
                // entries are added.
                block = &scripts().bodies[method];
            }
        } else if (directive == "thread") {
            const std::string name = word(rest);
            const std::string kind = word(rest);
            if (name.empty() || (kind != "" && kind != "daemon") || !rest.empty())
                die(where + ": thread NAME [daemon]");
            if (scripts().threads.count(name)) {
                scratch = {};
                block = &scratch;
            } else {
                block = &scripts().threads[name];
                // The daemon flag is recorded only for the definition that is kept.
                scripts().threadDaemon[name] = kind == "daemon";
            }
        } else if (directive == "static") {
            // Classes are resolved while parsing, so they must already be declared when the script
            // is loaded.
            ClassInfo* cls = classByName(word(rest), where);
            if (!rest.empty()) die(where + ": static CLASS");
            if (scripts().statics.count(cls)) {
                scratch = {};
                block = &scratch;
            } else {
                block = &scripts().statics[cls];
            }
        } else if (directive == "drop") {
            const std::string what = word(rest);
            ClassInfo* cls = classByName(word(rest), where);
            if (what == "class") {
                // The ClassInfo stays in place; only its present flag is cleared.
                cls->present = false;
            } else if (what == "method") {
                const std::string name = word(rest);
                const std::string sig = word(rest);
                std::lock_guard lock(vm().mutex);
                // Without a signature, every method of that name is removed, whatever its
                // signature.
                std::erase_if(cls->methods, [&](const std::unique_ptr<MethodInfo>& m) {
                    return m->name == name && (sig.empty() || m->signature == sig);
                });
            } else if (what == "field") {
                const std::string name = word(rest);
                std::lock_guard lock(vm().mutex);
                std::erase_if(cls->fields, [&](const std::unique_ptr<FieldInfo>& f) { return f->name == name; });
            } else {
                die(where + ": drop class|method|field");
            }
        } else if (directive == "native") {
            ClassInfo* cls = classByName(word(rest), where);
            const std::string name = word(rest);
            const std::string sig = word(rest);
            if (name.empty() || sig.empty() || !rest.empty()) die(where + ": native CLASS NAME SIGNATURE");
            {
                std::lock_guard lock(vm().mutex);
                // Every method of that name is removed before a single native one is declared, so
                // nativeStep later finds exactly one native with that name.
                std::erase_if(cls->methods, [&](const std::unique_ptr<MethodInfo>& m) { return m->name == name; });
            }
            declareMethod(cls, name, sig, true, true);
        } else {
            die(where + ": unknown directive \"" + directive + "\"");
        }
    }
    // block is local to one file, so a block cannot continue into the next class path entry.
    if (block) die(file + ": a block has no end");
}

std::string q(const std::string& s) { return json::quoteAscii(s); }

// ---- windows ---------------------------------------------------------------------------

struct WindowRequest {
    // Lives on the stack of windowStep, which waits on done before returning, so the window thread
    // may use it until it signals done.
    bool show = true;
    std::wstring title;
    HANDLE done = nullptr;
};

// Zero until the window thread has been started. shutdownWindows uses this to tell whether there
// is anything to shut down.
DWORD guiThreadId = 0;
HANDLE guiReady = nullptr;
std::map<std::wstring, HWND> windowsByTitle;  // written on the window thread, under the VM's lock

LRESULT CALLBACK frameProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // Closing a window only hides it, so its HWND stays in windowsByTitle and a later show brings
    // the same window back.
    if (msg == WM_CLOSE) {
        ShowWindow(hwnd, SW_HIDE);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// The window thread, as a toolkit's event thread: creates, shows and hides the
// script's top-level windows and runs their message loop.
DWORD WINAPI guiThread(void*) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = frameProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"JrekitFrame";
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    RegisterClassW(&wc);
    MSG msg;
    // Forces the thread's message queue to exist before guiReady is signalled, so windowStep's
    // PostThreadMessageW has a queue to post to.
    PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // make the message queue
    SetEvent(guiReady);
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // Thread messages carry no hwnd. WM_APP is a show or hide request, and WM_APP + 1 is the
        // request to destroy all windows.
        if (!msg.hwnd && msg.message == WM_APP) {
            auto* r = reinterpret_cast<WindowRequest*>(msg.lParam);
            HWND w = nullptr;
            {
                std::lock_guard lock(vm().mutex);
                // operator[] inserts a null entry for an unknown title. scriptWindow then reports
                // 0 for it, just as for a missing title.
                w = windowsByTitle[r->title];
            }
            if (r->show) {
                if (!w) {
                    // If creation fails, null is stored, so the next show for this title tries to
                    // create the window again.
                    w = CreateWindowExW(0, L"JrekitFrame", r->title.c_str(), WS_OVERLAPPEDWINDOW, 100, 100, 320, 200,
                                        nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
                    std::lock_guard lock(vm().mutex);
                    windowsByTitle[r->title] = w;
                }
                if (w) ShowWindow(w, SW_SHOWNORMAL);
            } else if (w) {
                ShowWindow(w, SW_HIDE);
            }
            // This releases windowStep, after which r may no longer exist, so it is not touched
            // again.
            SetEvent(r->done);
            continue;
        }
        if (!msg.hwnd && msg.message == WM_APP + 1) {
            std::map<std::wstring, HWND> all;
            {
                std::lock_guard lock(vm().mutex);
                // The swap empties the map under the lock, so scriptWindow finds nothing from this
                // point on. The windows are destroyed outside the lock.
                all.swap(windowsByTitle);
            }
            for (auto& [title, w] : all)
                if (w) DestroyWindow(w);
            SetEvent(reinterpret_cast<HANDLE>(msg.lParam));
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

// Starts the window thread on first use while holding the VM's lock, so only one is ever made, and
// waits until its queue exists. The request is then handled synchronously: the caller blocks until
// the window thread has shown or hidden the window.
void windowStep(bool show, const std::u16string& title) {
    {
        std::lock_guard lock(vm().mutex);
        if (!guiThreadId) {
            guiReady = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            HANDLE h = CreateThread(nullptr, 0, guiThread, nullptr, 0, &guiThreadId);
            if (!h) die("could not start the window thread");
            CloseHandle(h);
            WaitForSingleObject(guiReady, INFINITE);
        }
    }
    WindowRequest r;
    r.show = show;
    // The title is copied unit by unit; wchar_t is 16 bits on Windows, like char16_t.
    r.title.assign(title.begin(), title.end());
    r.done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    PostThreadMessageW(guiThreadId, WM_APP, 0, reinterpret_cast<LPARAM>(&r));
    WaitForSingleObject(r.done, INFINITE);
    CloseHandle(r.done);
}

// ---- steps ------------------------------------------------------------------------------

struct ThreadStart {
    std::string name;
    bool daemon;
};

DWORD WINAPI scriptThread(void* p) {
    // Takes ownership of the ThreadStart that the start step allocated.
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(p));
    Thread* t = attachThread(start->name, start->daemon);
    trace("threadStart", std::string(",\"daemon\":") + (start->daemon ? "true" : "false"));
    // A thread block is run as a void method. An exception left pending at its end is traced and
    // then printed to standard error in the form Java uses for an uncaught exception.
    runSteps(*t, scripts().threads[start->name], "V");
    if (t->pending) {
        const std::u16string text = stringForm(t->pending);
        trace("uncaught", ",\"text\":" + json::quote(text));
        // narrowLossy turns non-ASCII characters in the message into '?'.
        std::string line = "Exception in thread \"" + start->name + "\" " + json::narrowLossy(text) + "\r\n";
        DWORD written = 0;
        HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
        if (err && err != INVALID_HANDLE_VALUE)
            WriteFile(err, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        t->pending = nullptr;
    }
    trace("threadEnd");
    detachThread(t);
    return 0;
}

void splitMember(const Step& s, ClassInfo*& cls, std::string& member) {
    // Splits at the last dot, so "com/x/Foo.bar" gives the class "com/x/Foo" and the member "bar".
    const size_t dot = s.target.rfind('.');
    if (dot == std::string::npos) die(s.where + ": CLASS.MEMBER expected, not " + s.target);
    cls = classByName(s.target.substr(0, dot), s.where);
    member = s.target.substr(dot + 1);
}

void nativeStep(Thread& t, const Step& s) {
    ClassInfo* declared = nullptr;
    std::string name;
    splitMember(s, declared, name);
    // The declared class may be missing from findClass's view, for example after "drop class". In
    // that case the thread gets NoClassDefFoundError instead of a call.
    ClassInfo* cls = findClass(declared->name);
    if (!cls) {
        trace("native", ",\"class\":" + q(declared->name) + ",\"method\":" + q(name) +
                            ",\"error\":\"NoClassDefFoundError\"");
        throwNew(t, "java/lang/NoClassDefFoundError", declared->name);
        return;
    }
    MethodInfo* m = nullptr;
    // Only native methods count, and two natives with that name are a script error, not an
    // overload choice.
    for (auto& candidate : cls->methods)
        if (candidate->name == name && candidate->isNative) {
            if (m) die(s.where + ": " + name + " is overloaded");
            m = candidate.get();
        }
    if (!m) die(s.where + ": " + cls->name + " declares no native " + name);
    if (s.args.items.size() != m->params.size())
        die(s.where + ": " + name + m->signature + " takes " + std::to_string(m->params.size()) + " arguments");
    std::vector<jvalue> args(m->params.size());
    for (size_t i = 0; i < args.size(); ++i) {
        std::string error;
        if (!valueFromJson(s.args.items[i], m->params[i], args[i], error))
            die(s.where + ": argument " + std::to_string(i + 1) + ": " + error);
    }
    // The arguments are serialised before and after the call, and both lists go into the trace.
    std::string before = "[", after = "[";
    for (size_t i = 0; i < args.size(); ++i) before += (i ? "," : "") + valueJson(m->params[i], args[i]);
    const bool registered = m->registered != nullptr;
    const jvalue r = invoke(t, m, nullptr, args, false);
    for (size_t i = 0; i < args.size(); ++i) after += (i ? "," : "") + valueJson(m->params[i], args[i]);
    std::string fields = ",\"class\":" + q(cls->name) + ",\"method\":" + q(name) + ",\"args\":" + before + "]";
    // A method with nothing registered is traced as UnsatisfiedLinkError, with no result or after
    // list.
    if (!registered) fields += ",\"error\":\"UnsatisfiedLinkError\"";
    else fields += ",\"result\":" + (t.pending ? std::string("null") : valueJson(m->result, r)) + ",\"after\":" + after + "]";
    if (t.pending) fields += ",\"exception\":" + json::quote(stringForm(t.pending));
    trace("native", fields);
    // Set only when a registered native returned without an exception and its result type is one
    // of B, C, S, I, J or Z. For example, a result type "I" stores r.i widened to 64 bits. Any
    // other outcome makes a following keep fatal.
    lastResultIsNumber = registered && !t.pending && m->result.size() == 1 && std::strchr("BCSIJZ", m->result[0]);
    if (lastResultIsNumber) {
        switch (m->result[0]) {
            case 'J': lastResult = r.j; break;
            case 'I': lastResult = r.i; break;
            case 'Z': lastResult = r.z; break;
            case 'B': lastResult = r.b; break;
            case 'C': lastResult = r.c; break;
            default: lastResult = r.s; break;
        }
    }
}

void fieldStep(Thread& t, const Step& s) {
    ClassInfo* declared = nullptr;
    std::string name;
    splitMember(s, declared, name);
    ClassInfo* cls = findClass(declared->name);
    FieldInfo* f = nullptr;
    if (cls)
        for (auto& candidate : cls->fields)
            if (candidate->name == name && candidate->isStatic) f = candidate.get();
    if (!f) {
        throwNew(t, cls ? "java/lang/NoSuchFieldError" : "java/lang/NoClassDefFoundError", cls ? name : declared->name);
        return;
    }
    jvalue v;
    {
        // The value is copied under the VM's lock, and the trace is written after the lock is
        // released.
        std::lock_guard lock(vm().mutex);
        v = f->value;
    }
    trace("field", ",\"class\":" + q(cls->name) + ",\"field\":" + q(name) + ",\"value\":" + valueJson(f->signature, v));
}

}  // namespace

void loadScripts(const std::vector<std::string>& classPath) {
    // Entries are handled in class path order, which decides which duplicate definitions are kept.
    // Every entry is traced, including those that are missing or are not scripts.
    for (const std::string& entry : classPath) {
        bool ok = false;
        const std::string text = readFileA(entry, ok);
        const std::vector<std::string> all = lines(text);
        const bool isScript = ok && !all.empty() && trim(all[0]) == kMarker;
        trace("classPathEntry", ",\"path\":" + json::quoteAnsi(entry) + ",\"exists\":" + (ok ? "true" : "false") +
                                    ",\"script\":" + (isScript ? "true" : "false"));
        if (!isScript) continue;
        scripts().present = true;
        parseScript(entry, text);
    }
}

bool scriptsPresent() { return scripts().present; }

const Steps* scriptBody(const std::string& methodName) {
    auto it = scripts().bodies.find(methodName);
    return it == scripts().bodies.end() ? nullptr : &it->second;
}

const Steps* staticInitialiser(const ClassInfo* cls) {
    auto it = scripts().statics.find(cls);
    return it == scripts().statics.end() ? nullptr : &it->second;
}

// Runs the steps in order on thread t. It stops with a zero value as soon as a step leaves an
// exception pending. return is allowed only in boolean ("Z") methods, and running off the end is
// allowed only for "V".
jvalue runSteps(Thread& t, const Steps& steps, const std::string& resultType) {
    jvalue result{};
    for (const Step& s : steps.steps) {
        // Checked before every step, so a thread still running after the VM is destroyed parks
        // itself forever.
        if (vm().destroyed)
            for (;;) Sleep(INFINITE);  // a daemon thread after DestroyJavaVM never runs again
        if (s.verb == "native") {
            nativeStep(t, s);
        } else if (s.verb == "field") {
            fieldStep(t, s);
        } else if (s.verb == "sleep") {
            // A non-numeric target makes strtoul return 0, so the step becomes Sleep(0).
            Sleep(static_cast<DWORD>(std::strtoul(s.target.c_str(), nullptr, 10)));
        } else if (s.verb == "window") {
            const std::u16string title = utf8ToUtf16(s.text);
            trace("window", ",\"action\":" + q(s.target) + ",\"title\":" + json::quote(title));
            windowStep(s.target == "show", title);
        } else if (s.verb == "start") {
            if (!scripts().threads.count(s.target)) die(s.where + ": no thread " + s.target);
            // Allocated here; scriptThread takes ownership through a unique_ptr.
            auto* start = new ThreadStart{s.target, scripts().threadDaemon[s.target]};
            HANDLE h = CreateThread(nullptr, 0, scriptThread, start, 0, nullptr);
            if (!h) die(s.where + ": could not start a thread");
            std::lock_guard lock(vm().mutex);
            // Daemon thread handles are closed at once. Non-daemon handles are kept in the VM's
            // userThreads list.
            if (start->daemon) CloseHandle(h);
            else vm().userThreads.push_back(h);
        } else if (s.verb == "throw") {
            // The new exception is left pending, so the check after the step ends this run.
            t.pending = newThrowable("java/lang/RuntimeException", utf8ToUtf16(s.text));
            trace("throw", ",\"text\":" + json::quote(t.pending->text));
        } else if (s.verb == "exit") {
            // A non-numeric target makes atoi return 0.
            const int code = std::atoi(s.target.c_str());
            trace("exit", ",\"code\":" + std::to_string(code));
            std::exit(code);  // as System.exit: the C runtime's exit handlers run
        } else if (s.verb == "keep") {
            // keep must follow, on the same thread, a native step with a numeric result. A later
            // native step with any other result clears the flag.
            if (!lastResultIsNumber) die(s.where + ": keep follows a native step with a number result");
            std::lock_guard lock(kept().mutex);
            kept().numbers[s.target] = lastResult;
        } else if (s.verb == "mark") {
            // The mark is traced before it is set, so its trace line comes before anything a woken
            // waiter writes.
            trace("mark", ",\"text\":" + json::quote(utf8ToUtf16(s.text)));
            setMark(utf8ToUtf16(s.text));
        } else if (s.verb == "wait") {
            const std::u16string text = utf8ToUtf16(s.text);
            std::unique_lock lock(marks().mutex);
            // The predicate covers spurious wakeups and marks that were set before the wait began.
            marks().changed.wait(lock, [&] { return marks().set.count(text) > 0; });
        } else if (s.verb == "return") {
            if (resultType != "Z" || (s.target != "true" && s.target != "false"))
                die(s.where + ": return true|false is for boolean methods");
            result.z = s.target == "true" ? JNI_TRUE : JNI_FALSE;
            // return ends the block at once, and any remaining steps are skipped.
            return result;
        }
        if (t.pending) return jvalue{};
    }
    // For example, a body for an "I" method, or a "Z" method that never reaches return, ends here
    // with a fatal error.
    if (resultType != "V") die("the script's method of type " + resultType + " ended without return");
    return result;
}

// Notifies after releasing the lock. Marks are never removed, so every waiter for this text wakes
// for good.
void setMark(const std::u16string& text) {
    {
        std::lock_guard lock(marks().mutex);
        marks().set.insert(text);
    }
    marks().changed.notify_all();
}

// Returns false and leaves value untouched when nothing was kept under that name.
bool keptNumber(const std::string& name, int64_t& value) {
    std::lock_guard lock(kept().mutex);
    const auto it = kept().numbers.find(name);
    if (it == kept().numbers.end()) return false;
    value = it->second;
    return true;
}

int64_t scriptWindow(const std::u16string& title) {
    std::lock_guard lock(vm().mutex);
    auto it = windowsByTitle.find(std::wstring(title.begin(), title.end()));
    // The HWND is returned as an integer, or 0 when no window with that title was created or the
    // windows were shut down.
    return it == windowsByTitle.end() ? 0 : reinterpret_cast<int64_t>(it->second);
}

// Does nothing if the window thread never started. Otherwise it waits until every window has been
// destroyed, while the thread's message loop keeps running.
void shutdownWindows() {
    if (!guiThreadId) return;
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    PostThreadMessageW(guiThreadId, WM_APP + 1, 0, reinterpret_cast<LPARAM>(done));
    WaitForSingleObject(done, INFINITE);
    CloseHandle(done);
}

}  // namespace jrekit
