# requires: config-switch
# tarq -V:osname prints one Config value.
