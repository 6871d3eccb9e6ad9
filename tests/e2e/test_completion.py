"""Shell completion in real shells: the scripts that `tessaro completion`
prints are loaded into bash, zsh and fish, which then ask the program for
candidates the way they do at the prompt."""
import os
import shutil
import subprocess
import time
import unittest

from support import BIN, TessaroTestCase


class CompletionTest(TessaroTestCase):
    def setUp(self):
        super().setUp()
        self.path = os.path.dirname(os.path.abspath(BIN)) + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin")

    def script(self, shell, *flags):
        res = self.run_tessaro("completion", shell, *flags)
        self.assertEqual(res.status, 0)
        path = os.path.join(self.home, f"completion.{shell}")
        with open(path, "w") as f:
            f.write(res.out)
        return path

    def shell(self, argv, timeout=120):
        proc = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout,
                              env=self.env(PATH=self.path), cwd=self.home)
        self.assertEqual(proc.returncode, 0, proc.stderr.decode())
        return proc.stdout.decode()

    def request(self, *words):
        """The candidate names the program offers for a command line."""
        res = self.run_tessaro("__complete_nodesc", *words)
        return res.out.splitlines()

    # bash: the completion function is called as bash calls it after TAB.
    def bash_complete(self, script, *words):
        words_text = " ".join("'" + w + "'" for w in ("tessaro",) + words)
        code = (f"source {script}\n"
                f"COMP_WORDS=({words_text}); COMP_CWORD={len(words)}\n"
                "COMP_LINE=\"${COMP_WORDS[*]}\"; COMP_POINT=${#COMP_LINE}\n"
                "$(complete -p tessaro | sed 's/.*-F \\([^ ]*\\) .*/\\1/') tessaro\n"
                "printf '%s\\n' \"${COMPREPLY[@]}\"\n")
        return self.shell(["bash", "--norc", "--noprofile", "-c", code]).splitlines()

    def test_bash(self):
        script = self.script("bash")
        top = self.bash_complete(script, "")
        self.assertEqual([line.split(" ")[0] for line in top], self.request(""))
        # Descriptions follow the names in one column, padded to the longest name.
        width = max(len(line.split(" ")[0]) for line in top)
        self.assertEqual(top[-2:], [
            "help".ljust(width + 2) + "(Help about any command)",
            "completion".ljust(width + 2) + "(Generate the autocompletion script for the specified shell)",
        ])
        # A single candidate is inserted as it is, without its description.
        self.assertEqual(self.bash_complete(script, "comp"), ["completion"])
        self.assertEqual(self.bash_complete(script, "completion", "f"), ["fish"])
        # Flags of the command being typed, inherited ones included.
        flags = self.bash_complete(script, "completion", "zsh", "--no")
        self.assertEqual(flags, [
            "--no-descriptions  (disable completion descriptions)",
            "--no-color         (Disable color output)",
        ])
        self.assertEqual(self.bash_complete(script, "-o", "json", "completion", "--js"), ["--json"])
        self.assertEqual(self.bash_complete(script, "nosuch", ""), [""])

        plain = self.script("bash", "--no-descriptions")
        self.assertEqual(self.bash_complete(plain, "completion", "zsh", "--no"), ["--no-descriptions", "--no-color"])

    # zsh: the candidate function of the script, called with the words zsh
    # hands it, then an interactive shell under tmux for the whole path.
    def test_zsh_candidates(self):
        script = self.script("zsh")
        code = (f"autoload -U compinit; compinit -u -d {self.home}/.zcompdump\n"
                f"source {script}\n"
                "print -r -- ${_comps[tessaro]}\n"
                "words=(tessaro completion 'z'); CURRENT=3; __tessaro_candidates; print -rl -- $reply\n"
                "words=(tessaro completion bash --no); CURRENT=4; __tessaro_candidates; print -rl -- $reply\n")
        out = self.shell(["zsh", "-f", "-c", code]).splitlines()
        self.assertEqual(out, [
            "_tessaro",
            "zsh:Generate the autocompletion script for zsh",
            "--no-descriptions:disable completion descriptions",
            "--no-color:Disable color output",
        ])

    @unittest.skipUnless(shutil.which("tmux"), "needs tmux")
    def test_zsh_interactive(self):
        script = self.script("zsh")
        zdot = os.path.join(self.home, "zdot")
        os.makedirs(zdot)
        with open(os.path.join(zdot, ".zshrc"), "w") as f:
            f.write(f"autoload -U compinit; compinit -u -d {zdot}/.zcompdump\nsource {script}\nPS1='%% '\n")
        socket = os.path.join(self.home, "tmux.sock")
        env = self.env(PATH=self.path, ZDOTDIR=zdot, TERM="xterm")
        tmux = ["tmux", "-S", socket]
        subprocess.run(tmux + ["new-session", "-d", "-x", "160", "-y", "30", "zsh", "-i"], env=env, check=True)
        self.addCleanup(subprocess.run, tmux + ["kill-server"], env=env)

        def screen_after(keys, expected):
            subprocess.run(tmux + ["send-keys", "C-u"] + keys, env=env, check=True)
            text = ""
            for _ in range(300):  # waits for the shell, up to a minute on a busy machine
                text = subprocess.run(tmux + ["capture-pane", "-p"], env=env, stdout=subprocess.PIPE).stdout.decode()
                if expected in text:
                    break
                time.sleep(0.2)
            return text

        text = screen_after(["tessaro completion ", "Tab"], "powershell  -- ")
        lines = [line.rstrip() for line in text.splitlines() if " -- " in line]
        self.assertEqual(lines, [
            "bash        -- Generate the autocompletion script for bash",
            "zsh         -- Generate the autocompletion script for zsh",
            "fish        -- Generate the autocompletion script for fish",
            "powershell  -- Generate the autocompletion script for powershell",
        ])
        text = screen_after(["tessaro completion fish --no-d", "Tab"], "fish --no-descriptions")
        self.assertIn("% tessaro completion fish --no-descriptions\n", text)

    # fish: `complete -C` asks the loaded completions for a command line.
    def test_fish(self):
        script = self.script("fish")

        def complete(line, path=script):
            return self.shell(["fish", "--no-config", "-c", f"source {path}; complete -C '{line}'"]).splitlines()

        top = complete("tessaro ")
        self.assertEqual([line.split("\t")[0] for line in top], self.request(""))
        self.assertIn("help\tHelp about any command", top)
        self.assertEqual(complete("tessaro completion p"),
                         ["powershell\tGenerate the autocompletion script for powershell"])
        self.assertEqual(complete("tessaro completion bash --no-"), [
            "--no-descriptions\tdisable completion descriptions",
            "--no-color\tDisable color output",
        ])
        plain = self.script("fish", "--no-descriptions")
        self.assertEqual(complete("tessaro completion p", plain), ["powershell"])

    # Values of flags and arguments, offered alike by the three shells.
    VALUE_CASES = [
        (["--output", ""], ["table", "json", "yaml", "csv"]),
        (["-o", "j"], ["json"]),
        (["customers", "list", "--output", "c"], ["csv"]),
        (["config", "set", ""], ["api-key", "base-url", "output", "environment"]),
        (["config", "set", "environment", ""], ["production", "staging"]),
        (["config", "set", "output", "y"], ["yaml"]),
        (["config", "set", "api-key", ""], []),
        (["config", "set", "environment", "staging", ""], []),
        (["invoices", "list", "--status", ""], ["draft", "open", "paid", "void", "uncollectible"]),
        (["refunds", "list", "--reason", "req"], ["requested_by_customer"]),
        (["invoices", "list", "--limit", ""], []),
    ]
    # One word "--flag=value": zsh and fish hand the word over whole.
    JOINED_CASES = [
        (["--output=y"], ["--output=yaml"]),
        (["prices", "list", "--pricing_model=t"], ["--pricing_model=tiered"]),
    ]

    def test_values_in_each_shell(self):
        bash, zsh, fish = self.script("bash"), self.script("zsh"), self.script("fish")

        def zsh_complete(words):
            quoted = " ".join("'" + w + "'" for w in ["tessaro"] + words)
            code = (f"autoload -U compinit; compinit -u -d {self.home}/.zcompdump\nsource {zsh}\n"
                    f"words=({quoted}); CURRENT={len(words) + 1}; __tessaro_candidates; print -rl -- $reply\n")
            return [line for line in self.shell(["zsh", "-f", "-c", code]).splitlines() if line]

        def fish_complete(words):
            line = " ".join(["tessaro"] + words)
            return self.shell(["fish", "--no-config", "-c", f"source {fish}; complete -C '{line}'"]).splitlines()

        for words, want in self.VALUE_CASES + self.JOINED_CASES:
            with self.subTest(words=words):
                self.assertEqual(self.request(*words), want)
                self.assertEqual(zsh_complete(words), want)
                self.assertEqual(fish_complete(words), want)
        for words, want in self.VALUE_CASES:
            with self.subTest(shell="bash", words=words):
                self.assertEqual(self.bash_complete(bash, *words), want or [""])

    def test_values_behind_references(self):
        # A parameter schema that refers to an enum, down a chain or through a
        # referenced parameter, offers its values; one inside allOf does not.
        fixture = os.path.join(os.path.dirname(__file__), "fixtures", "openapi", "enum_refs.json")
        env = self.env(TESSARO_OPENAPI=fixture)
        for words, want in [(["--status", ""], ["pending", "shipped", "returned"]), (["--status", "s"], ["shipped"]),
                            (["--sort", ""], ["asc", "desc"]), (["--kind", ""], [])]:
            with self.subTest(words=words):
                res = self.run_tessaro("__complete_nodesc", "orders", "list", *words, env=env)
                self.assertEqual(res.out.splitlines(), want, res.err)

    def test_powershell_script_uses_the_same_request(self):
        res = self.run_tessaro("completion", "powershell")
        self.assertIn("Register-ArgumentCompleter -CommandName 'tessaro' -Native", res.out)
        self.assertIn("& $program __complete @words $last", res.out)


if __name__ == "__main__":
    unittest.main()
