#!/bin/sh
# For a mailer's hook that runs a command after each mail session (whatever its configuration
# calls it: an exec after the session, after receiving, after a call): the job script of
# docs/operations.md, so that a session's .tic files are posted at once instead of at the next cron run.
# The hook's line is either the job itself, for a mailer that runs as the BBS's user,
#
#   /usr/local/bin/vornak-job
#
# or this file, which starts the job as that user when the mailer runs as root:
#
#   sudo install -m 0755 /usr/share/doc/vornak/examples/mailer-hook.sh /usr/local/bin/vornak-hook
#   /usr/local/bin/vornak-hook
#
# The job is quiet when all is well and prints one line (given to the system log too) when a run
# fails. With its --done, a run waits for one that cron started, at most 10 minutes, and then
# posts what is left, so the two never post a .tic twice; a mailer that must not wait for its
# hook can end the line with " &".
if [ "$(id -u)" -eq 0 ]; then
    exec /usr/sbin/runuser -u bbs -- /usr/local/bin/vornak-job
fi
exec /usr/local/bin/vornak-job
