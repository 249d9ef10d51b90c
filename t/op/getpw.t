# requires: sysdb
# The user and group databases, and getlogin.
require "./t/lib/test.tqk";

my @pw = getpwnam("root");
is(scalar(@pw), 9, "a user record has nine fields");
is(join(",", @pw[0, 2, 3, 7]), "root,0,0,/root", "name, uid, gid and home of root");
is(join("|", @pw[4, 5]), "|", "the age and comment fields are empty strings");
ok(defined $pw[1] && length($pw[8]), "a password field and a shell");
is(scalar(getpwnam("root")), 0, "getpwnam in scalar context gives the uid");
is(scalar(getpwuid(0)), "root", "getpwuid in scalar context gives the name");
is(join(",", (getpwuid(0))[0, 2]), "root,0", "getpwuid in list context");

my @gr = getgrgid(0);
is(scalar(@gr), 4, "a group record has four fields");
is(join(",", @gr[0, 2]), "root,0", "name and gid of group 0");
ok(defined $gr[3], "the member list is a string, empty when there are none");
is(scalar(getgrgid(0)), "root", "getgrgid in scalar context gives the name");
is(scalar(getgrnam("root")), 0, "getgrnam in scalar context gives the gid");

# Names that are in no database.
for my $c (["getpwnam", sub { getpwnam("no-such-user-q7") }],
           ["getgrnam", sub { getgrnam("no-such-group-q7") }],
           ["getpwuid", sub { getpwuid(2_000_000_001) }]) {
    my @l = $c->[1]->();
    my $s = $c->[1]->();
    ok(@l == 0 && !defined $s, "$c->[0] of an unknown entry gives () and undef");
}

# The sequential readers visit root and can be rewound.
my %seen;
setpwent();
while (my @e = getpwent()) { $seen{$e[0]} = $e[2]; }
endpwent();
is($seen{root}, 0, "getpwent reaches root");
is(scalar(getpwent()) // "", "root", "after endpwent the reader starts again");
endpwent();
my $groups = 0;
setgrent();
while (my @e = getgrent()) { $groups++ if $e[2] == 0; }
endgrent();
is($groups, 1, "getgrent reaches group 0 once");
ok(setpwent() && endgrent(), "the set and end operators give true");

my $login = getlogin();
ok(!defined($login) || length($login), "getlogin gives a name or undef");

done_testing();
