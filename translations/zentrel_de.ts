<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>About</name>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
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
        <translation>Zentrel ist ein einfaches Programm
zum Erzeugen zufälliger
Zeichenfolgen aus Ziffern und
Buchstaben als Passwörter

Erstellt mit Qt %1</translation>
    </message>
    <message>
        <source>Made by the Zentrel developers</source>
        <translation>Entwickelt vom Zentrel-Team</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>Unexpected argument &apos;%1&apos;.</source>
        <translation>Unerwartetes Argument &apos;%1&apos;.</translation>
    </message>
    <message>
        <source>Try &apos;%1 --help&apos; for more information.</source>
        <translation>Mehr Informationen mit &apos;%1 --help&apos;.</translation>
    </message>
    <message>
        <source>Generates strong random passwords.

Saved passwords go to Passwords.txt in the folder Zentrel is started in: from a terminal, the current folder; from the desktop&apos;s menu, the folder the desktop starts programs in, usually your home folder.

The toolkit&apos;s own options work too, among them -style NAME, -reverse and -platform NAME.</source>
        <translation>Erzeugt starke Zufallspasswörter.

Gespeicherte Passwörter kommen in Passwords.txt im Ordner, in dem Zentrel gestartet wird: aus einem Terminal der aktuelle Ordner, aus dem Menü der Arbeitsumgebung der Ordner, in dem sie Programme startet, meist Ihr persönlicher Ordner.

Die eigenen Optionen des Toolkits funktionieren ebenfalls, darunter -style NAME, -reverse und -platform NAME.</translation>
    </message>
</context>
<context>
    <name>Window</name>
    <message>
        <source>About Zentrel</source>
        <translation>Über Zentrel</translation>
    </message>
</context>
<context>
    <name>Zentrel</name>
    <message>
        <source>Poor</source>
        <translation>Schlecht</translation>
    </message>
    <message>
        <source>Weak</source>
        <translation>Schwach</translation>
    </message>
    <message>
        <source>Good</source>
        <translation>Gut</translation>
    </message>
    <message>
        <source>Excellent</source>
        <translation>Ausgezeichnet</translation>
    </message>
    <message>
        <source>Generate</source>
        <translation>Erzeugen</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Speichern</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Leeren</translation>
    </message>
    <message>
        <source>Save All</source>
        <translation>Alle speichern</translation>
    </message>
    <message>
        <source>Size:</source>
        <translation>Länge:</translation>
    </message>
    <message>
        <source>Mixed Case Letters</source>
        <translation>Groß- und Kleinbuchstaben</translation>
    </message>
    <message>
        <source>Special Characters</source>
        <translation>Sonderzeichen</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Kopieren</translation>
    </message>
    <message>
        <source>Generate failed.</source>
        <translation>Erzeugen fehlgeschlagen.</translation>
    </message>
    <message>
        <source>Entropy: %1 bits (%2)</source>
        <translation>Entropie: %L1 Bit (%2)</translation>
    </message>
    <message>
        <source>Copied to clipboard.</source>
        <translation>In die Zwischenablage kopiert.</translation>
    </message>
    <message>
        <source>Saved to &apos;%1&apos;.</source>
        <translation>In „%1“ gespeichert.</translation>
    </message>
    <message>
        <source>Save failed.</source>
        <translation>Speichern fehlgeschlagen.</translation>
    </message>
    <message>
        <source>Passwords</source>
        <translation>Passwörter</translation>
    </message>
    <message numerus="yes">
        <source>%n password not saved</source>
        <translation>
            <numerusform>%n Passwort nicht gespeichert</numerusform>
            <numerusform>%n Passwörter nicht gespeichert</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n passwords not saved</source>
        <translation>
            <numerusform>%n Passwort nicht gespeichert</numerusform>
            <numerusform>%n Passwörter nicht gespeichert</numerusform>
        </translation>
    </message>
    <message>
        <source>Closing after saving…</source>
        <translation>Schließen nach dem Speichern…</translation>
    </message>
    <message>
        <source>Saving…</source>
        <translation>Speichern…</translation>
    </message>
    <message>
        <source>%1 could be read by other users; now only you can read it.</source>
        <translation>%1 war für andere Benutzer lesbar; jetzt ist es nur noch für Sie lesbar.</translation>
    </message>
    <message>
        <source>%1 can be read by other users, and that cannot be changed.</source>
        <translation>%1 ist für andere Benutzer lesbar, und das lässt sich nicht ändern.</translation>
    </message>
    <message>
        <source>%1 ended in an unfinished line, as a save cut short leaves it; the new passwords start on a line of their own.</source>
        <translation>%1 endete mit einer unvollständigen Zeile, wie sie ein abgebrochenes Speichern hinterlässt; die neuen Passwörter beginnen auf einer eigenen Zeile.</translation>
    </message>
    <message>
        <source>Quit anyway and lose them?</source>
        <translation>Trotzdem beenden und sie verlieren?</translation>
    </message>
    <message>
        <source>Clear them anyway and lose them?</source>
        <translation>Trotzdem leeren und sie verlieren?</translation>
    </message>
    <message>
        <source>%1 could be written or run by other users, though not read; now only you have access to it.</source>
        <translation>%1 war für andere Benutzer beschreib- oder ausführbar, aber nicht lesbar; jetzt haben nur noch Sie Zugriff darauf.</translation>
    </message>
    <message>
        <source>%1 holds the new passwords, but its folder could not be synced; a power loss soon could still undo the save.</source>
        <translation>%1 enthält die neuen Passwörter, aber sein Ordner konnte nicht synchronisiert werden; ein baldiger Stromausfall könnte das Speichern noch rückgängig machen.</translation>
    </message>
    <message>
        <source>Saved to &apos;%1&apos;; its folder could not be synced.</source>
        <translation>In „%1“ gespeichert; sein Ordner konnte nicht synchronisiert werden.</translation>
    </message>
</context>
</TS>
