<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name>About</name>
    <message>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
    <message>
        <source>Zentrel 3.0</source>
        <translation>Zentrel 3.0</translation>
    </message>
    <message>
        <source>Zentrel is a simple program
designed to generate random
number/character strings to
be used as passwords

Built with Qt %1</source>
        <translation>Zentrel est un programme simple
conçu pour générer des suites
aléatoires de chiffres et de lettres
à utiliser comme mots de passe

Réalisé avec Qt %1</translation>
    </message>
    <message>
        <source>Made by the Zentrel developers</source>
        <translation>Créé par les développeurs de Zentrel</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>Unexpected argument &apos;%1&apos;.</source>
        <translation>Argument inattendu &apos;%1&apos;.</translation>
    </message>
    <message>
        <source>Try &apos;%1 --help&apos; for more information.</source>
        <translation>Essayez &apos;%1 --help&apos; pour plus d&apos;informations.</translation>
    </message>
    <message>
        <source>Generates strong random passwords.

Saved passwords go to Passwords.txt in the folder Zentrel is started in: from a terminal, the current folder; from the desktop&apos;s menu, the folder the desktop starts programs in, usually your home folder.

The toolkit&apos;s own options work too, among them -style NAME, -reverse and -platform NAME.</source>
        <translation>Génère des mots de passe aléatoires robustes.

Les mots de passe enregistrés vont dans Passwords.txt, dans le dossier où Zentrel est lancé : depuis un terminal, le dossier courant ; depuis le menu du bureau, le dossier où le bureau lance les programmes, en général votre dossier personnel.

Les options propres à la boîte à outils fonctionnent aussi, entre autres -style NOM, -reverse et -platform NOM.</translation>
    </message>
</context>
<context>
    <name>Window</name>
    <message>
        <source>About Zentrel</source>
        <translation>À propos de Zentrel</translation>
    </message>
</context>
<context>
    <name>Zentrel</name>
    <message>
        <source>Poor</source>
        <translation>Médiocre</translation>
    </message>
    <message>
        <source>Weak</source>
        <translation>Faible</translation>
    </message>
    <message>
        <source>Good</source>
        <translation>Bon</translation>
    </message>
    <message>
        <source>Excellent</source>
        <translation>Excellent</translation>
    </message>
    <message>
        <source>Generate</source>
        <translation>Générer</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Enregistrer</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Effacer</translation>
    </message>
    <message>
        <source>Save All</source>
        <translation>Tout enregistrer</translation>
    </message>
    <message>
        <source>Size:</source>
        <translation>Longueur&#xa0;:</translation>
    </message>
    <message>
        <source>Mixed Case Letters</source>
        <translation>Majuscules et minuscules</translation>
    </message>
    <message>
        <source>Special Characters</source>
        <translation>Caractères spéciaux</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Copier</translation>
    </message>
    <message>
        <source>Generate failed.</source>
        <translation>Échec de la génération.</translation>
    </message>
    <message>
        <source>Entropy: %1 bits (%2)</source>
        <translation>Entropie&#xa0;: %L1&#xa0;bits (%2)</translation>
    </message>
    <message>
        <source>Copied to clipboard.</source>
        <translation>Copié dans le presse-papiers.</translation>
    </message>
    <message>
        <source>Saved to &apos;%1&apos;.</source>
        <translation>Enregistré dans «&#xa0;%1&#xa0;».</translation>
    </message>
    <message>
        <source>Save failed.</source>
        <translation>Échec de l’enregistrement.</translation>
    </message>
    <message>
        <source>Passwords</source>
        <translation>Mots de passe</translation>
    </message>
    <message numerus="yes">
        <source>%n password not saved</source>
        <translation>
            <numerusform>%n mot de passe non enregistré</numerusform>
            <numerusform>%n mots de passe non enregistrés</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n passwords not saved</source>
        <translation>
            <numerusform>%n mot de passe non enregistré</numerusform>
            <numerusform>%n mots de passe non enregistrés</numerusform>
        </translation>
    </message>
    <message>
        <source>Closing after saving…</source>
        <translation>Fermeture après l’enregistrement…</translation>
    </message>
    <message>
        <source>Saving…</source>
        <translation>Enregistrement…</translation>
    </message>
    <message>
        <source>%1 could be read by other users; now only you can read it.</source>
        <translation>%1 était lisible par d’autres utilisateurs ; désormais vous seul pouvez le lire.</translation>
    </message>
    <message>
        <source>%1 can be read by other users, and that cannot be changed.</source>
        <translation>%1 est lisible par d’autres utilisateurs, et cela ne peut pas être modifié.</translation>
    </message>
    <message>
        <source>%1 ended in an unfinished line, as a save cut short leaves it; the new passwords start on a line of their own.</source>
        <translation>%1 se terminait par une ligne inachevée, comme en laisse un enregistrement interrompu ; les nouveaux mots de passe commencent sur une ligne à part.</translation>
    </message>
    <message>
        <source>Quit anyway and lose them?</source>
        <translation>Quitter quand même et les perdre ?</translation>
    </message>
    <message>
        <source>Clear them anyway and lose them?</source>
        <translation>Les effacer quand même et les perdre ?</translation>
    </message>
    <message>
        <source>%1 could be written or run by other users, though not read; now only you have access to it.</source>
        <translation>%1 pouvait être modifié ou exécuté par d’autres utilisateurs, sans être lu&#xa0;; désormais vous seul y avez accès.</translation>
    </message>
    <message>
        <source>%1 holds the new passwords, but its folder could not be synced; a power loss soon could still undo the save.</source>
        <translation>%1 contient les nouveaux mots de passe, mais son dossier n’a pas pu être synchronisé&#xa0;; une coupure de courant prochaine pourrait encore annuler l’enregistrement.</translation>
    </message>
    <message>
        <source>Saved to &apos;%1&apos;; its folder could not be synced.</source>
        <translation>Enregistré dans «&#xa0;%1&#xa0;»&#xa0;; son dossier n’a pas pu être synchronisé.</translation>
    </message>
</context>
</TS>
