"""Lines every scripted codex app server of a director build shares (the
script format is ../../fixtures/host/session/fake_lines.py's): the version
probe, the login check, the app server's start with its initialize answer as
the real CLI gives it, and the main thread."""

OPENING = ["== argv --version", "raw codex-cli 0.177.3\\n", "exit 0",
           "== argv login", "raw Logged in using an API key\\n", "exit 0",
           "== argv app-server",
           "expect method=initialize",
           'send {"id":{{id}},"result":{"userAgent":"tolvar/0.177.3 (Debian 12.0.0; x86_64) xterm (tolvar; 1.0.40)"}}',
           "expect method=initialized", "expect method=thread/start",
           'send {"id":{{id}},"result":{"thread":{"id":"th-1"}}}']

# A reviewer's verdict that accepts with nothing to say.
ACCEPTING_VERDICT = {"role": "reviewer", "accepts": True, "blocking": [], "remediation": [], "advisory": [],
                     "evidence": []}
