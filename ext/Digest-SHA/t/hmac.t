# requires: programs modules loops
# HMAC over the SHA engine: the vectors of the HMAC-SHA-1 and HMAC-SHA-2
# test sets, keys around the block size, and the argument conventions.
require "./t/lib/test.tqk";
use Digest::SHA qw(:all);

# key, message, MACs by SHA-1, 224, 256, 384, 512
my @cases = (
    ["\x0b" x 20, 'Hi There',
     ['b617318655057264e28bc0b6fb378c8ef146be00', '896fb1128abbdf196832107cd49df33f47b4b1169912ba4f53684b22', 'b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7', 'afd03944d84895626b0825f4ab46907f15f9dadbe4101ec682aa034c7cebc59cfaea9ea9076ede7f4af152e8b2fa9cb6', '87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854']],
    ['Jefe', 'what do ya want for nothing?',
     ['effcdf6ae5eb2fa2d27416d5f184df9c259a7c79', 'a30e01098bc6dbbf45690f3a7e9e6d0f8bbea2a39e6148008fd05e44', '5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843', 'af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab21649', '164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737']],
    ["\xaa" x 20, "\xdd" x 50,
     ['125d7342b9ac11cd91a39af48aa17b4f63f175d3', '7fb3cb3588c6c1f6ffa9694d7d6ad2649365b0c1f65d69d1ec8333ea', '773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe', '88062608d3e6ad8a0aa2ace014c8a86f0aa635d947ac9febe83ef4e55966144b2a5ab39dc13814b94e3ab6e101a34f27', 'fa73b0089d56a284efb0f0756c890be9b1b5dbdd8ee81a3655f83e33b2279d39bf3e848279a722c806b485a47e67c807b946a337bee8942674278859e13292fb']],
    [join('', map { chr } 1 .. 25), "\xcd" x 50,
     ['4c9007f4026250c6bc8414f9bf50c86c2d7235da', '6c11506874013cac6a2abc1bb382627cec6a90d86efc012de7afec5a', '82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b', '3e8a69b7783c25851933ab6290af6ca77a9981480850009cc5577c6e1f573b4e6801dd23c4a7d679ccf8a386c674cffb', 'b0ba465637458c6990e5a8c5f61d4af7e576d97ff94b872de76f8050361ee3dba91ca5c11aa25eb4d679275cc5788063a5f19741120c4f2de2adebeb10a298dd']],
    ["\xaa" x 80, 'Test Using Larger Than Block-Size Key - Hash Key First',
     ['aa4ae5e15272d00e95705637ce8a3b55ed402112', '9ed2eebc0ed23576efc815e9b5bc0d9257e36d13e4dd5d5f0c809b38', '6953025ed96f0c09f80a96f78e6538dbe2e7b820e3dd970e7ddd39091b32352f', '69d2e2f55de9f09878f04d23d8670d49cb734825cdb9cd9e72e446171a43540b90e17cf086e6fa3a599382a286c61340', '132c9ebc32531071f6c4d9e8842291e9403e5940f813170a3ba3a0dd6c055c8b8ca587b24c56c47f3c1f2fb8ee8f9fbc8d92deed0f83426be3e8a2e9056778b3']],
    ["\xaa" x 80, 'Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data',
     ['e8e99d0f45237d786d6bbaa7965c7808bbff1a91', '7358939e58683a448ac5065196d33191a1c1d33d4b8b0304dc60f5e0', '6355ac22e890d0a3c8481a5ca4825bc884d3e7a1ff98a2fc2ac7d8e064c3b2e6', '34f065bdedc2487c30a634d9a49cf42116f78bb386ea4d498aea05c0077f05373cfdaa9b59a7b0481bced9e3f55016a9', '09441cda584ed2f4d2f5b519c71baf3c79cce19dfc89a548e73b3bb382a9124d6e792b77bf57903ff5858e5d111d15f45d6fd118eea023f28d2eb234ebe62f85']],
    ["\xaa" x 131, 'Test Using Larger Than Block-Size Key - Hash Key First',
     ['90d0dace1c1bdc957339307803160335bde6df2b', '95e9a0db962095adaebe9b2d6f0dbce2d499f112f2d2b7273fa6870e', '60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54', '4ece084485813e9088d2c63a041bc5b44f9ef1012a2b588f3cd11f05033ac4c60c2ef6ab4030fe8296248df163f44952', '80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec8b915a985d786598']],
    ["\xaa" x 131, 'This is a test using a larger than block-size key and a larger than block-size data. The key needs to be hashed before being used by the HMAC algorithm.',
     ['217e44bb08b6e06a2d6c30f3cb9f537f97c63356', '3a854166ac5d9f023f54d517d0b39dbd946770db9c2b95c9f6f565d1', '9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2', '6617178e941f020d351e2f254e8fd32c602420feb0b8fb9adccebb82461e99c5a678cc31e799176d3860e6110c46523e', 'e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944b6022cac3c4982b10d5eeb55c3e4de15134676fb6de0446065c97440fa8c6a58']],
    ['k' x 64, 'exact block',
     ['a061d07b35bfe3d8c956098ab3ac564173a36ba9', '906b464b43425651b4577d9176eb5f6898024d3cabfc01d113d2a367', '5adcd49c567c9c25a0cd2408cde0a955d0db86f492463ca4b060c6624e67b7be', '4c59b921956f9c12c1656e5f5fd10ab783cd932a0d0d716fd6a172a5435fbc950e4e806daf4b5f12772e7bed3c3cae5f', '2493c694a12b9e4229fa84b8d15f748a998bd09379119e5ecb5dcf55125423579b872b6f1b51fb41d3e72f1b59eb8d323174464017938ff419c38acf04938a48']],
    ['k' x 65, 'exact block',
     ['625d3f45c91d6f18c7bb92b71dabbe7386468f96', 'bfdf4d44ba8d937d0bf165ce5388198b43a5b429205ec2d10cce0a0e', '9be68b0cb618c6028710b6c2a800cc7a386fa2c9cf53b1536d5b322f83c10002', '35880748233c2773963b4be13fb2da1bc2db79f1183fd5a76dd9a1cd3af3d8519373ae825748f2e52ff0c589381eab1e', '4e0b7388bd96beccab4faad16570a28f9412bb166259009d149ac92949786001cda8d473cccf15117f03906d1281777c850e000a2462242969a25b262271eb66']],
    ['k' x 128, 'exact block',
     ['5a6f5911daa72045234f0a9d2c35bc90435ffc27', 'ed2737556a8e82b753b772893d22950fd2e68d0006ba14bbba64f5cf', '9b62578e816379fdbe6a3fd05074583a915cc166261d0f2daa8e07dff5922347', 'e3c44651eab70168b3584877a891f69b8388a6fa876d0ddfc757768e9071698b2323828b351fdf19418f9e1b80061291', 'ed70216ee5df9527f2d445804096e1cd035d7c2480dac971f9b12092d1dc24fb33d21c46869b4de545e8c41f2a02de2add71fc110e996d4384dd30e5e502e9dc']],
    ['k' x 129, 'exact block',
     ['7455b7369f03dd3033a8b5ba100c7e6a16b6b97a', '4e263cceb61bf291595ce016f891f565ea3d028b2d1affa2096eb887', '054c108cb5a83fd2b68e0d43f6bca5f7e951dbe505d9f81238cb74932a814553', 'aec4f67065898fb2f3c1156a31db1f11feb1bfdd28d256dfe0ef57b622c4f34c7c96118219c05391bf10d00dc7c5908e', '43c5d8a61cce2c0a1188b8a9a070335cb4cc7c37b47eea58b7353c1e11becbb216943dfe44629ecbb769aec9f371ef2556f4764dcc7e5801042f55c07fc1bcd8']],
    ['', 'empty key',
     ['60e4e201d6e1b6348ba256f68186bddb58f3a938', '1fd0d390e672aa434843ec709950de368710da46c6e178797558b3dd', 'bf6e6a0f34cd9fdf69c67b8c62969c87cd4f783d4665217df03f062dc4a0406e', '7a323c265ad8562b5f35103af676498a313f47d51ff4861bed1f91c9f3a202664fe755b00687d73cf0c6550bc38b8400', 'a2216fd9ef34dc16c8e559c675f255889c380e3f8c7d19c6836ec6ed3bb7eff126d2cc221cb38ea33883cdf9c365d8248049dfe67e6781aed6ef2f48856cf2e5']],
);
my @algs = (1, 224, 256, 384, 512);
plan(@cases * 5 + 7);
foreach my $c (@cases) {
    for my $i (0 .. 4) {
        no strict 'refs';
        is(&{"hmac_sha$algs[$i]_hex"}($c->[1], $c->[0]), $c->[2][$i],
           "HMAC-SHA-$algs[$i], key of " . length($c->[0]) . " bytes, message of " . length($c->[1]));
    }
}
is(hmac_sha256_hex('what do ya ', 'want for nothing?', 'Jefe'), $cases[1][2][2], 'the message arguments are joined');
is(hmac_sha256_hex('key'), hmac_sha256_hex('', 'key'), 'one argument is the key of the empty message');
is(length(hmac_sha1_base64('m', 'k')), 27, 'hmac_sha1_base64 has 27 characters');
unlike_eq(hmac_sha1_base64('m', 'k'));
ok(hmac_sha512_hex('m', 'k') =~ /^[0-9a-f]{128}$/, 'hmac_sha512_hex is 128 lower-case digits');
is(unpack('H*', hmac_sha384('m', 'k')), hmac_sha384_hex('m', 'k'), 'the raw form');
ok(defined(hmac_sha1()), 'no arguments at all: an empty key and message');
sub unlike_eq { ok($_[0] !~ /=/, 'and no padding') }
