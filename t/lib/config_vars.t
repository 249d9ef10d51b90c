# requires: loops modules list-ops
# config_vars, the printer behind -V:name: NAME='VALUE'; lines, UNKNOWN
# for names it does not have, a leading colon without the name, a
# trailing colon on one line.
use Config;
Config::config_vars('osname', 'ivsize', 'nosuch', ':version', 'patchlevel:', 'subversion');
