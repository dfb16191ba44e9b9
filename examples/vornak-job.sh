#!/bin/sh
# Posts the FIDONEWS file echo's .tic files into conference 3, run as the BBS's user by cron
# and by the mailer's hook. Quiet when all is well: a failed run prints one line, which cron
# mails, and gives it to the system log.
BBS=/srv/bbs
INBOUND=/srv/mailer/inbound
DONE=/srv/mailer/tic-done
LOGS=/var/log/vornak
# cron's PATH is /usr/bin:/bin; cmake --install puts vornak in /usr/local/bin.
PATH=$PATH:/usr/local/bin

output=$(vornak --check --done "$DONE" --log "$LOGS/vornak.events" \
    "All" 3 "$BBS" "$INBOUND" FIDONEWS 2>&1)
status=$?
printf '%s\n' "$output" >>"$LOGS/vornak.log"
if [ "$status" -ne 0 ]; then
    # The reason: for exit status 3 standard error's last line (each of its lines begins with
    # "vornak: ", on a line of its own); otherwise the run's last line but the pointer to
    # --help: the failure, or what standard error said after it.
    if [ "$status" -eq 3 ]; then
        last=$(printf '%s\n' "$output" | grep '^vornak: ' | tail -n 1)
    else
        last=$(printf '%s\n' "$output" | grep -v "^vornak: try 'vornak --help'" |
            sed -n '$s/^ *//p')
    fi
    notice="vornak failed with exit status $status: $last"
    echo "$notice" >&2
    logger -t vornak -p user.err "$notice"
fi
exit "$status"
