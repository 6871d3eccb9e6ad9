"""The built-in API description passes Redocly's strict rule set."""
import os
import subprocess
import unittest

from mock_api import API_JSON, tool


class RedoclyLintTest(unittest.TestCase):
    def test_lint_passes_without_errors_or_warnings(self):
        env = dict(os.environ, REDOCLY_TELEMETRY="off",
                   REDOCLY_SUPPRESS_UPDATE_NOTICE="true", NO_COLOR="1")
        proc = subprocess.run(
            [tool("redocly"), "lint", "--extends", "recommended-strict",
             "--format", "stylish", API_JSON],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT, env=env, timeout=300, check=False)
        output = proc.stdout.decode("utf-8", "replace")
        self.assertEqual(proc.returncode, 0, output)
        self.assertIn("valid", output)


if __name__ == "__main__":
    unittest.main()
