# requires: programs
# A declaration checks its prototype against an earlier one, also before
# the sub has a glob; the definition then checks against the declaration.
# A sub with the empty prototype returning a constant is a constant.
